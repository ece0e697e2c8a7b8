// Process and file services around the results file: the standard
// descriptors a run writes through, and the lock that keeps the blocks of
// two runs in one folder apart. Called by the main thread only.
#pragma once

#include <cstdio>

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// a file opened later never takes a standard stream's number (a run started
// with standard output closed would otherwise write its console report into
// the results file). Returns false when a closed one could not be opened.
bool openStandardDescriptors();

// Opens the results file at path for appending, creating it, as fopen's
// "a+" does; a FIFO only for writing, and only when a process has it open
// for reading (opened for reading too, it would take the block with the run
// as its only reader and drop it at exit). Null when it cannot be opened,
// errno then says why; nobodyReads is set when it is a FIFO that nobody
// reads.
std::FILE *openResults(const char *path, bool &nobodyReads);

// How lockExclusive ended.
enum class LockResult {
  locked,      // at once
  waited,      // after another process let go of it
  unsupported, // the file system cannot lock this file: not locked
  notRegular,  // a device or a pipe keeps no blocks to keep apart: not locked
};

// Takes an exclusive advisory lock (fcntl, so that it works on NFS too) on
// the whole of file, which must be open for writing, when it is a regular
// file; it holds until the file is closed. When another process holds it, says
// once on errors "<name> is in use by another run (process <pid>); waiting"
// (without the process where the system names none) and waits. When the file
// cannot be locked, says "<name> cannot be locked (<reason>); running on".
LockResult lockExclusive(std::FILE *file, const char *name, std::FILE *errors);
