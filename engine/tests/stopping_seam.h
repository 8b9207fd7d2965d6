/*
 * stopping_seam.h - a child process that is to be killed in the middle of a
 * change: installed before the child opens the file (so that it reads and
 * writes through the seam, never a memory view, and every write is one the
 * seam sees), it lets every write pass until it is armed; the Nth write
 * after that (torn: after writing the first half of its bytes, when there
 * are more than 8) never returns: the seam writes one byte to `report`, so
 * that the test knows the child stopped holding the writer mutex, and waits
 * to be killed.
 */
#ifndef ORVANEL_ENGINE_TESTS_STOPPING_SEAM_H
#define ORVANEL_ENGINE_TESTS_STOPPING_SEAM_H

namespace stopping_seam {

void install(int report);
void arm(long at, bool torn);

}  // namespace stopping_seam

#endif
