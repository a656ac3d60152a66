#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace qv::test
{
// Runs one test of this same program in a fresh process whose environment is ours with the given
// overrides: for state that is read once per process (the region, the unit system). Returns the
// child's exit status, or -1 when it could not run or did not exit normally.
inline int runTestInChild (const std::string& gtestName, const std::map<std::string, std::string>& overrides)
{
    std::map<std::string, std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        if (const auto eq = entry.find ('='); eq != std::string::npos)
            environment[entry.substr (0, eq)] = entry.substr (eq + 1);
    }
    for (const auto& [name, value] : overrides)
        environment[name] = value;

    std::vector<std::string> entries;
    for (const auto& [name, value] : environment)
        entries.push_back (name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries)
        envp.push_back (entry.data());
    envp.push_back (nullptr);

    std::string program = std::filesystem::read_symlink ("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + gtestName;
    char* argv[] = { program.data(), filter.data(), nullptr };

    pid_t child = 0;
    if (::posix_spawn (&child, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    int status = 0;
    if (::waitpid (child, &status, 0) != child || ! WIFEXITED (status))
        return -1;
    return WEXITSTATUS (status);
}
} // namespace qv::test
