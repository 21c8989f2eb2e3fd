/*
 * Feeds output in chunks of varying cut to OutputLines and checks that only text ended by a line
 * feed comes out as lines, while the unfinished tail is kept until it is taken.
 */
#include "zel/zelmod_handling/OutputLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::zelmod_handling {
namespace {

struct Arrival {
    const char* name;
    std::vector<const char*> chunks;
    std::vector<const char*> lines;
    const char* rest;
};

TEST(OutputLinesTest, linesAreWholeHoweverTheReadsCutThem)
{
    // Only the line feed is removed: "\n\r\n" and then "\n" give "", "\r" and "". The three reads
    // "St", "age" and " 3\nnext" give "Stage 3" and leave "next".
    const Arrival arrivals[] = {
        {"one chunk of whole lines", {"a\nb\n"}, {"a", "b"}, ""},
        {"a line cut by a read", {"Stage 1/", "2 - x\n"}, {"Stage 1/2 - x"}, ""},
        {"a line over three reads", {"St", "age", " 3\nnext"}, {"Stage 3"}, "next"},
        {"empty lines and a carriage return", {"\n\r\n", "\n"}, {"", "\r", ""}, ""},
        {"no line feed at all", {"only", " this"}, {}, "only this"},
    };
    for (const Arrival& arrival : arrivals) {
        SCOPED_TRACE(arrival.name);
        OutputLines output;
        std::vector<std::string> lines;
        for (const char* chunk : arrival.chunks) {
            for (const QByteArray& line : output.add(QByteArray(chunk))) {
                lines.push_back(line.toStdString());
            }
        }
        EXPECT_EQ(lines, std::vector<std::string>(arrival.lines.begin(), arrival.lines.end()));
        EXPECT_EQ(output.takeRest().toStdString(), arrival.rest);
        // Taking the rest also clears it.
        EXPECT_TRUE(output.takeRest().isEmpty());
    }
}

} // namespace
} // namespace zel::zelmod_handling
