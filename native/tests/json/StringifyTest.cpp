/*
 * Checks that stringify writes compact JSON which Poco's own parser reads back with the same
 * values, and that an object without keys still gives valid text.
 */
#include "zel/json/Stringify.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

namespace zel::json {
namespace {

TEST(Stringify, writesNestedObjectsWithoutLineBreaksOrIndentation)
{
    Poco::JSON::Object object;
    // The line feed must come out as an escape, so the search for a raw one below covers values as
    // well as layout. No value holds a double space or a colon followed by a space, so a match for
    // either could only come from formatting.
    object.set("name", "Zoë \"quoted\"\n");
    object.set("count", 3);
    Poco::JSON::Object::Ptr inner = new Poco::JSON::Object;
    inner->set("flag", true);
    object.set("inner", inner);
    Poco::JSON::Array::Ptr list = new Poco::JSON::Array;
    list->add(1);
    list->add("two");
    object.set("list", list);

    const std::string text = stringify(object);
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(text.find("  "), std::string::npos) << text;
    EXPECT_EQ(text.find(": "), std::string::npos) << text;

    // The text reads back as the same object.
    const auto parsed = Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(parsed->getValue<std::string>("name"), "Zoë \"quoted\"\n");
    EXPECT_EQ(parsed->getValue<int>("count"), 3);
    EXPECT_TRUE(parsed->getObject("inner")->getValue<bool>("flag"));
    EXPECT_EQ(parsed->getArray("list")->getElement<std::string>(1), "two");
}

TEST(Stringify, anEmptyObjectIsTwoBraces)
{
    EXPECT_EQ(stringify(Poco::JSON::Object{}), "{}");
}

} // namespace
} // namespace zel::json
