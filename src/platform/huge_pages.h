#pragma once
// Work on large blocks (decoded pictures, an encoder's worst-case packet)
// otherwise takes its memory from the kernel 4 KB at a time, a page fault
// each; glibc's allocator advises huge pages for such blocks only when its
// environment says so at the start of the process.

// Starts the program again in place, same arguments, with that said, when the
// kernel gives huge pages on advice and nobody has said either way yet.
// Returns only when it did not: on any failure the run goes on as it is.
// Call it before any file is opened, any thread started or anything printed.
void RestartWithHugePages();
