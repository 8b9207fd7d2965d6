// Key parts that are not text must not compile: each CASE is one call that
// the tests compile and expect to be refused by the KeyPart constraint. With
// no CASE the file holds only calls that must compile, so that a refusal is
// known to come from the part and not from the rest of the file.
#include "kf.hpp"

#include <string>
#include <vector>

int use(kf::File &f) {
    std::vector<std::byte> buffer;
    const std::string name = "SMITH";
#if CASE == 1
    return f.find(name, 42).code();  // a number where text belongs
#elif CASE == 2
    return f.find(nullptr).code();  // a null pointer is no text
#elif CASE == 3
    return f.exists('S').code();  // a character is no text
#elif CASE == 4
    return f.with_prefix(buffer).error().code();  // bytes are no text
#elif CASE == 5
    return f.by_key(0).from(name, 1.5).error().code();
#elif CASE == 6
    return f.find(buffer, "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K").code();  // eleven parts
#else
    return f.find(buffer, name, std::string_view(name), "SMITH").code() + f.exists(name.c_str()).code() +
           f.with_prefix("SM").error().code();
#endif
}

int main() { return 0; }
