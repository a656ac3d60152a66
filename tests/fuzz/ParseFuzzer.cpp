// libFuzzer entry for the typed-value readers: every input goes through the length parser and all
// text-to-value and value-to-text functions, in both unit systems.
#include "plugin/ParserFuzzCheck.h"

#include <cstdlib>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    qv::room::locale::setRegionOverride ("GB");

    const auto problem = qv::room::test::checkParsers (qv::room::test::textFromBytes (data, size));
    const auto formatProblem = qv::room::test::checkFormatters (data, size);
    if (! problem.empty() || ! formatProblem.empty())
    {
        std::fprintf (stderr, "%s%s\n", problem.c_str(), formatProblem.c_str());
        std::abort();
    }
    return 0;
}
