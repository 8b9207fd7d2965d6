// Uses of kf.hpp that must not compile: each CASE is one, which the tests
// compile and expect to be refused with the text they name. With no CASE the
// file holds only the nearby uses that must compile, so that a refusal is
// known to come from the misuse and not from the rest of the file.
#include "kf.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

struct Person {
    char name[12];
    int number;
};

int use(kf::File &f) {
    [[maybe_unused]] const Person person{"SMITH", 1};
    [[maybe_unused]] const char *pointer = "SMITH";
    [[maybe_unused]] std::vector<char> text(20);
#if CASE == 1
    return f.in_file_order().from("SMITH").error().code();  // file order has no key to start at
#elif CASE == 2
    return f.chain("SMITH").from("JONES").error().code();  // nor has a chain
#elif CASE == 3
    return f.add(pointer).code();  // a pointer's bytes are an address, not the record
#elif CASE == 4
    return f.rewrite(std::vector<int>{1, 2}).code();  // neither bytes nor a plain object
#elif CASE == 5
    auto views = f.by_key(0).views();
    std::vector<kf::RecordView> kept(views.begin(), views.end());  // a view cannot be kept
    return static_cast<int>(kept.size());
#elif CASE == 6
    kf::Hold hold = f.hold().value();
    kf::Hold again = hold;  // one hold, one release
    return 0;
#elif CASE == 7
    f.hold();  // a hold dropped at once holds nothing
    return 0;
#elif CASE == 8
    kf::File copy = f;  // one handle, one owner
    return 0;
#elif CASE == 9
    f.erase();  // an ignored Result
    return 0;
#elif CASE == 10
    return f.find(std::span<char>(text), "SMITH").code();  // the buffer takes bytes, not text
#elif CASE == 11
    kf::KeyWalk walk = f.by_key(0);
    std::ranges::sort(walk, {}, &kf::Record::size);  // a walk is one pass
    return 0;
#else
    std::vector<std::byte> buffer(20);
    std::vector<kf::Record> kept;
    for (const kf::Record &r : f.by_key(0)) kept.push_back(r);
    for (const kf::RecordView &v : f.by_key(0).views()) kept.emplace_back(v);
    kf::Hold hold = f.hold().value();
    return f.add(person).code() + f.add(std::string(pointer)).code() + f.rewrite(kf::bytes("SMITH")).code() +
           f.with_prefix("SM").from("SMITH").error().code() + f.by_key(0).from("S").error().code() +
           f.find(std::span<std::byte>(buffer), "SMITH").code() + f.in_file_order().backward().error().code() +
           hold.release().code();
#endif
}

int main() { return 0; }
