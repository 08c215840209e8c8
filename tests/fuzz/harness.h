// What every fuzz target shares: a private working directory that is the current directory, the input
// put into a file there by name, and a host-call table that keeps every change inside that directory
// (a configuration file may name any path: the log file of IBBS.CFG, the packet name of ROUTE.CFG) and
// starts no program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Makes the working directory (once) and enters it; console output goes nowhere, waits take no time.
void Setup();

// Runs one input's work; a program end (a run-time error, a bad configuration) ends only the input.
// (The exit hook throws the exit code; the code under test knows nothing of it.)
template <typename Work>
void Guarded(Work work) {
  try {
    work();
  } catch (int) {
  }
}

// Setup, then the input as the named file of the working directory (a DOS name: "ORB.CFG").
void PutInput(const char* name, const uint8_t* data, size_t size);

// A file of the working directory with the given bytes.
void PutFile(const std::string& name, const std::string& bytes);

// The working directory as a DOS path with a trailing backslash.
std::string DosDir();

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
