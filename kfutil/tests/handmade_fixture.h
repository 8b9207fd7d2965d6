// handmade_fixture.h - one small sound keyed file built by hand, with the
// positions of everything in it, shared by the checker and kfutil tests.
//
// Two keys: key 0 ALPHABETIC of 4 bytes at 0, key 1 NUMERIC of 2 bytes at 4.
// Records "SMIT01", "SMYT02", "SNOW03" share S under key 0, which needs two
// nodes (S, then M, where I and Y part); under key 1 they share the leading
// 0, which needs one node. A deleted keyed record and an unkeyed record are in
// no index. The file has no record prefixes.
#ifndef ORVANEL_KFUTIL_TESTS_HANDMADE_FIXTURE_H
#define ORVANEL_KFUTIL_TESTS_HANDMADE_FIXTURE_H

#include "handmade_file.h"

namespace handmade {

struct SmallFile {
    File file{false, {{0, {{4, 0}}}, {1, {{2, 4}}}}};
    int64_t smit, smyt, snow, deleted, unkeyed;  // record blocks
    int64_t node_s, node_sm, node_0;             // nodes below the roots

    SmallFile() {
        smit = file.append_record(0x00, "SMIT01");
        smyt = file.append_record(0x00, "SMYT02");
        node_s = file.append_node(0, file.root(0));
        node_sm = file.append_node(0, node_s);
        snow = file.append_record(0x00, "SNOW03");
        node_0 = file.append_node(1, file.root(1));
        deleted = file.append_record(0x80, "GONE09");
        unkeyed = file.append_record(0x02, "loose note");

        file.point_at_node(file.root(0), alpha_digit('S'), node_s);
        file.point_at_node(node_s, alpha_digit('M'), node_sm);
        file.set_slot(node_s, alpha_digit('N'), snow);
        file.set_slot(node_sm, alpha_digit('I'), smit);
        file.set_slot(node_sm, alpha_digit('Y'), smyt);

        file.point_at_node(file.root(1), numeric_digit('0'), node_0);
        file.set_slot(node_0, numeric_digit('1'), smit);
        file.set_slot(node_0, numeric_digit('2'), smyt);
        file.set_slot(node_0, numeric_digit('3'), snow);
    }

    static int64_t slot_at(int64_t node, int slot) { return node + 1 + 4 * slot; }
};

}  // namespace handmade

#endif
