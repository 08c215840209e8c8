// Taking the network's shared settings from the hub's copy of a configuration file into this BBS's own
// copy, line by line: the lines named in a fixed set come from the hub, every other line stays.
#pragma once

#include <bitset>
#include <string>

namespace core {

// Line numbers 1 to 255 (bit 0 unused).
using LineSet = std::bitset<256>;

// ORB.CFG lines shared by the network: 3, 4, 7, 10, 11, 12, 15, 17 to 30, 33, 34, 35, 39, 53 to 61, 63.
const LineSet& OrbCfgHubLines();
// IBBS.CFG lines shared by the network: 1 (ToAddress) and 4 (ZipPassword).
const LineSet& IbbsCfgHubLines();

// Writes the merged file with as many lines as the local file has: line n is the incoming file's line n
// when n is in hub_lines (an empty line once the incoming file has ended), the local line otherwise. Lines
// are read with at most 255 characters. The merged file goes to output_path (the local file itself when
// empty), replaced in one step, so a failure leaves it as it was. Logs "Updating " and "Finished
// updating " with the local path. Gives false, and writes nothing, when either file is missing.
// A file that cannot be read or written ends the program with a run-time error.
bool MergeConfigFile(const LineSet& hub_lines, const std::string& incoming_path, const std::string& local_path,
                     const std::string& output_path = std::string());

}  // namespace core
