// Templates: instance names, the typed instantiation and the checked lookup.
#include <gtest/gtest.h>

#include "platform/ui/component.h"
#include "platform/ui/graphics.h"
#include "platform/ui/template.h"

namespace vireon {
namespace {

// A component type of the test's own, for the typed instantiation to look up on the new root.
struct RowController : Component {
    int filled = 0;
};

// The function runs for each instance and receives its fresh root, so instances share no elements.
Template RowTemplate() {
    return Template("Row", [](Element& root) {
        root.Add<RowController>();
        root.AddChild("label").Add<Text>("", 20);
    });
}

std::vector<std::string> ChildNames(const Element& parent) {
    std::vector<std::string> names;
    for (const auto& child : parent.children())
        names.push_back(child->name());
    return names;
}

TEST(Template, InstancesAreNamedAfterTheTemplateWithTheirIndexUnderTheirParent) {
    Element list("list");
    Element other("other");
    Template row = RowTemplate();
    Template margin("Margin", [](Element&) {});
    Instantiate(row, list);
    Instantiate(margin, list);
    Instantiate(row, list);
    Instantiate(row, other);
    // The index counts per template name and per parent: "Margin" does not use up a number of
    // "Row", and the other list starts at 0 again.
    EXPECT_EQ(ChildNames(list), (std::vector<std::string>{"Row#0", "Margin#0", "Row#1"}));
    EXPECT_EQ(ChildNames(other), (std::vector<std::string>{"Row#0"}));
    // The template itself keeps its name for the next instance.
    EXPECT_EQ(row.Build()->name(), "Row");
}

TEST(Template, ANewInstanceFollowsTheHighestStandingIndex) {
    Element list("list");
    Template row = RowTemplate();
    for (int i = 0; i < 3; ++i)
        Instantiate(row, list);
    // No frame runs here, so the destroyed element keeps its place among the children and the new
    // instance is Child(3).
    list.Child(0)->Destroy();  // Row#0 goes; Row#1 and Row#2 stay
    Instantiate(row, list);
    EXPECT_EQ(list.Child(3)->name(), "Row#3") << "never a second Row#2";
    // With 2 and 3 destroyed, Row#1 is the highest left, so the next index is 1 + 1 = 2, although
    // the old Row#2 is still in the list.
    list.Child(2)->Destroy();
    list.Child(3)->Destroy();
    Instantiate(row, list);
    EXPECT_EQ(list.Child(4)->name(), "Row#2") << "after Row#1, the highest one standing";
    // Names that only look like instances do not count.
    Element names("names");
    // To count, a name needs exactly the template's name, the # and then nothing but digits.
    names.AddChild("Row#x");
    names.AddChild("Row#7b");
    names.AddChild("Rows#4");
    EXPECT_EQ(Instantiate(row, names).name(), "Row#0");
}

TEST(Template, TypedInstantiationReturnsTheControllerOfTheNewInstance) {
    Element list("list");
    Template row = RowTemplate();
    RowController& first = Instantiate<RowController>(row, list);
    RowController& second = Instantiate<RowController>(row, list);
    EXPECT_EQ(&first.element(), list.Child(0));
    EXPECT_EQ(&second.element(), list.Child(1));
    EXPECT_EQ(&Require<Text>(second.element(), "label"), list.Child(1)->Child(0)->Get<Text>());
}

// GoogleTest runs suites whose names end in DeathTest before the others. Each statement dies in a
// child process, so list keeps its single row here.
TEST(TemplateDeathTest, ALookupOfAMissingPartStopsWithItsName) {
    Element list("list");
    Instantiate(RowTemplate(), list);
    EXPECT_DEATH(Require<Text>(list, "labell"), "no element \"labell\" with a vireon::Text");
    EXPECT_DEATH(Require<Image>(list, "label"), "no element \"label\" with a vireon::Image");
    // The instance is added and named before the lookup fails, hence Row#1 after the standing
    // Row#0.
    EXPECT_DEATH(Instantiate<Image>(RowTemplate(), list), "no element \"Row#1\"");
}

}  // namespace
}  // namespace vireon
