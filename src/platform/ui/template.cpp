/*
 * Builds element subtrees from templates, numbers the instances under a parent and reports failed
 * lookups. Instantiate scans the siblings' names for the next index before it builds, names the
 * new root and hands it over to the parent.
 */
#include "platform/ui/template.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include <cxxabi.h>

namespace vireon {

Template::Template(std::string name, Builder build)
    : name_(std::move(name)), build_(std::move(build)) {}

std::unique_ptr<Element> Template::Build() const {
    auto root = std::make_unique<Element>(name_);
    if (build_)
        build_(*root);
    return root;
}

namespace {

// The index of an instance named prefix + digits, or -1 for any other name.
int InstanceIndex(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return -1;
    int index = -1;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    auto [ptr, ec] = std::from_chars(first, last, index);
    // The digits must reach the end of the name: with prefix "Row#", "Row#12" gives 12 and
    // "Row#1a" gives -1.
    return ec == std::errc() && ptr == last ? index : -1;
}

}  // namespace

Element& Instantiate(const Template& t, Element& parent) {
    const std::string prefix = t.name() + "#";
    // Counting the children would repeat names after a removal: with Row#0 and Row#2 alive, the
    // next is Row#3.
    int next = 0;
    for (const auto& child : parent.children()) {
        if (child->destroyed())
            continue;
        int index = InstanceIndex(child->name(), prefix);
        if (index >= next)
            next = index + 1;
    }
    auto root = t.Build();
    root->SetName(prefix + std::to_string(next));
    return *parent.AddChild(std::move(root));
}

namespace detail {

void MissingElement(std::string_view name, const char* type) {
    int status = 0;
    char* readable = abi::__cxa_demangle(type, nullptr, nullptr, &status);
    // The precision is passed because a string_view need not end in a null.
    std::fprintf(stderr, "screen set-up error: no element \"%.*s\" with a %s\n",
                 static_cast<int>(name.size()), name.data(), status == 0 ? readable : type);
    std::free(readable);
    std::abort();
}

}  // namespace detail
}  // namespace vireon
