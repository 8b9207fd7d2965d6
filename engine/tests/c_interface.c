/* c_interface.c - the engine's header compiled as C: the entry points, the
 * handle record and the constants are usable from a C program. */
#include "kf.h"

int kf_c_interface_round_trip(const char *name) {
    int16_t keys[] = {ALPHABETIC, 8, 0, -1};
    char buffer[32];
    int16_t h;
    if (kf_create(name, 1, 1, keys) != 1) return 1;
    h = kf_open(name, 1, 0);
    if (h <= 0) return 2;
    if (kf_add(h, "CFILE", 5) != 1) return 3;
    if (kf_find(h, buffer, "cfile") != 6) return 4;
    if (handle_table[h - 1]->prefix_length != 8) return 5;
    if (kf_exists(h, "nothing") != 0 || kf_error != KF_E_NOT_FOUND) return 6;
    return kf_close(h) == 1 ? 0 : 7;
}
