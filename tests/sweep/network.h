// A hub and two nodes in one temporary directory, and the runs of the programs started inside this
// test process (a fork per run) with a fault plan armed over the host-call table. The archivers, the
// Hall of Fame utility and the sysop's IBBSMOVE.BAT run as real programs from build/bin.
#pragma once

#include <string>
#include <vector>

#include "dos/host.h"

namespace sweep {

// One BBS: its directory below the network's root ("hub", "node1", "node2").
inline const char* const kBbses[] = {"hub", "node1", "node2"};

// Writes the network at the start of a round: configuration, games 1 and 2 everywhere, the master
// list, the Hall of Fame template.
void MakeNetwork(const std::string& root);

// What the game writes between runs (files into a BBS's directory).
void WriteFile(const std::string& path, const std::string& bytes);
std::string GameDat(int number, int age, const std::string& tag);

// Runs `lynter ARGS` (or `lau` when args[0] is "lau") in root/bbs, in a child of this process, with
// the plan armed; gives the exit status (128 + s after signal s). counts, when given, receives the host
// calls the run made. started_faults, when given, is the ORB_FAULTS setting of every program the run
// starts (the archivers, lau), the run itself unarmed. With ORB_SWEEP_PROCESSES set the child runs the
// real program from build/bin, armed through its ORB_FAULTS variable, instead (started_faults unused).
int RunInProcess(const std::string& root, const std::string& bbs, const std::vector<std::string>& args,
                 const dos::FaultPlan& plan, dos::FaultCounts* counts = nullptr,
                 const std::string& started_faults = "");

// Moves every packet the mailer stand-in queued into its receiver's INBOUND.
void Deliver(const std::string& root);

// Everything the network holds, as "bbs/path: contents" lines, sorted: every file of every BBS (hidden
// temporaries too) except the activity log and the lock file, and the mailer's queue. Packets (in the
// queue, the inbound and the archive directories) by name only, since archives record the time they
// were made; dates in the Hall of Fame and its bulletin are masked. The packet counter and the digest
// store are left out unless `whole` is set: the end state of a round does not depend on them, the
// state from which a round goes on does.
std::vector<std::string> Snapshot(const std::string& root, bool whole = false);

// Copies a whole directory tree.
void CopyTree(const std::string& from, const std::string& to);

}  // namespace sweep
