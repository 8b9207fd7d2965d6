// make_seeds.cpp - writes the fuzz target's seed corpus: a few small keyed
// files made by the engine, each showing a different part of the format.
//
//   two_keys.fil   ALPHANUMERIC and NUMERIC keys, collisions that build node
//                  chains, a deleted record, an unkeyed record
//   chains.fil     record prefixes: a chain of continuations, one of them
//                  deleted, and a deleted chain head
//   parts.fil      an ASCII key of two parts and an ALPHABETIC key, a short
//                  record, rewrites in place and one that moves the record
//   empty.fil      a fresh file of one key
//
// Usage: make_seeds DIRECTORY. Files already there are replaced.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kf.h"

namespace {

bool check(bool ok, const char* what) {
    if (!ok) std::fprintf(stderr, "make_seeds: %s failed: %s\n", what, kf_strerror(kf_error));
    return ok;
}

int16_t fresh(const char* name, int16_t prefix, int16_t keys, const int16_t* list) {
    std::remove(name);
    if (!check(kf_create(name, prefix, keys, list) == 1, name)) return 0;
    return kf_open(name, 1, 0);
}

bool add(int16_t h, const char* text) { return check(kf_add(h, text, static_cast<int16_t>(std::strlen(text))) == 1, text); }

bool two_keys() {
    const int16_t list[] = {ALPHANUMERIC, 10, 0, -1, NUMERIC, 4, 10, -1};
    const int16_t h = fresh("two_keys.fil", 0, 2, list);
    if (h == 0) return false;
    bool ok = add(h, "SMITH     0001") && add(h, "SMYTHE    0002") && add(h, "SNOW      0010") &&
              add(h, "SMITHSON  0011") && add(h, "JONES     0100") && add(h, "SMI       0003");
    ok = ok && check(kf_add_unkeyed(h, "a loose note", 12) == 1, "unkeyed add");
    char buffer[64];
    ok = ok && check(kf_find(h, buffer, "SNOW      ") > 0, "find SNOW") && check(kf_delete(h, buffer) == 1, "delete SNOW");
    kf_close(h);
    return ok;
}

bool chains() {
    const int16_t list[] = {ALPHABETIC, 5, 0, -1};
    const int16_t h = fresh("chains.fil", 1, 1, list);
    if (h == 0) return false;
    char buffer[64];
    bool ok = add(h, "PAGEA first page");
    ok = ok && check(kf_append_continuation(h, "screen two", 10) == 1, "append") &&
         check(kf_append_continuation(h, "screen three", 12) == 1, "append") &&
         check(kf_append_continuation(h, "screen four", 11) == 1, "append");
    ok = ok && add(h, "PAGEB second page") && check(kf_append_continuation(h, "b two", 5) == 1, "append");
    ok = ok && add(h, "PAGEC third page") && check(kf_append_continuation(h, "c two", 5) == 1, "append");
    // Delete the middle continuation of page A, and the whole of page C.
    ok = ok && check(kf_find(h, buffer, "PAGEA") > 0, "find") && check(kf_next_continuation(h, buffer) > 0, "next") &&
         check(kf_next_continuation(h, buffer) > 0, "next") && check(kf_delete(h, buffer) == 1, "delete");
    ok = ok && check(kf_find(h, buffer, "PAGEC") > 0, "find") && check(kf_delete(h, buffer) == 1, "delete");
    kf_close(h);
    return ok;
}

bool parts() {
    const int16_t list[] = {ASCII, 3, 0, 2, 3, -1, ALPHABETIC, 5, 5, -1};
    const int16_t h = fresh("parts.fil", 0, 2, list);
    if (h == 0) return false;
    char buffer[64];
    bool ok = add(h, "abcXYzebra and more") && add(h, "abdXYyak") && add(h, "ab") && add(h, "ABcXYzeal");
    ok = ok && check(kf_find(h, buffer, "abc", "XY") > 0, "find") &&
         check(kf_rewrite(h, "abcXYzebra", 10) > 0, "shrinking rewrite");
    ok = ok && check(kf_find(h, buffer, "abd", "XY") > 0, "find") &&
         check(kf_rewrite(h, "abdXYyakkety yak, grown", 23) > 0, "growing rewrite");
    kf_close(h);
    return ok;
}

bool empty() {
    const int16_t list[] = {NUMERIC, 8, 0, -1};
    std::remove("empty.fil");
    return check(kf_create("empty.fil", 0, 1, list) == 1, "empty.fil");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || chdir(argv[1]) != 0) {
        std::fprintf(stderr, "usage: make_seeds DIRECTORY (an existing directory)\n");
        return 2;
    }
    return two_keys() && chains() && parts() && empty() ? 0 : 1;
}
