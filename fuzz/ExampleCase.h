// One run of the example program for its fuzz target, from a text input:
//
//   command-line arguments, separated by blanks and newlines
//   %%
//   the training CSV file
//   %%            (optional)
//   a second CSV file to route
//   %%            (optional)
//   a cost matrix file, named on the command line by the argument @cost
//
// The files are written to a directory of the process's own, and the CSV
// files are appended to the arguments as the program expects them.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace zezirodatree {
namespace fuzz {

class ExampleCase {
public:
    ExampleCase(const std::uint8_t* data, std::size_t size)
    {
        const std::string text(reinterpret_cast<const char*>(data), size);
        std::vector<std::string> sections;
        std::size_t start = 0;
        for (;;) {
            const std::size_t mark = text.find("\n%%\n", start);
            if (mark == std::string::npos || sections.size() == 3) {
                sections.push_back(text.substr(start));
                break;
            }
            sections.push_back(text.substr(start, mark - start));
            start = mark + 4;
        }
        const std::string& cost = sections.size() > 3 ? sections[3] : std::string();
        const std::string costPath = write("cost.csv", cost);
        std::string arg;
        bool inArg = false;
        for (char ch : sections[0] + " ") {
            if (ch == ' ' || ch == '\t' || ch == '\n') {
                if (inArg) args_.push_back(arg == "@cost" ? costPath : arg);
                arg.clear();
                inArg = false;
            } else {
                arg += ch;
                inArg = true;
            }
        }
        args_.push_back(write("train.csv", sections.size() > 1 ? sections[1] : std::string()));
        if (sections.size() > 2) args_.push_back(write("route.csv", sections[2]));
    }

    const std::vector<std::string>& args() const { return args_; }

    // argv for a main(): the program name, then the arguments.
    std::vector<char*> argv() const
    {
        std::vector<char*> v;
        v.push_back(const_cast<char*>("treedemo"));
        for (const std::string& a : args_) v.push_back(const_cast<char*>(a.c_str()));
        v.push_back(nullptr);
        return v;
    }

    // The value after the last `option` on the command line, if any.
    bool optionValue(const std::string& option, std::string& value) const
    {
        bool found = false;
        for (std::size_t i = 0; i + 1 < args_.size(); ++i)
            if (args_[i] == option) {
                value = args_[i + 1];
                found = true;
                ++i;
            }
        return found;
    }

    std::string describe() const
    {
        std::string s = "example case: treedemo";
        for (const std::string& a : args_) s += " '" + a + "'";
        return s + "\n";
    }

private:
    static const std::string& directory()
    {
        static const std::string d = [] {
            const char* tmp = std::getenv("TMPDIR");
            std::string base = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/zt-fuzz-example-" +
                               std::to_string(static_cast<long>(getpid())) + "-XXXXXX";
            std::vector<char> name(base.begin(), base.end());
            name.push_back('\0');
            const char* made = mkdtemp(name.data());
            if (made == nullptr) {
                std::perror("mkdtemp");
                std::abort();
            }
            return std::string(made);
        }();
        static const bool cleanUp = std::atexit(removeFiles) == 0;
        static_cast<void>(cleanUp);
        return d;
    }

    static void removeFiles()
    {
        for (const char* name : {"cost.csv", "train.csv", "route.csv"}) std::remove((directory() + "/" + name).c_str());
        rmdir(directory().c_str());
    }

    static std::string write(const char* name, const std::string& content)
    {
        const std::string path = directory() + "/" + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        return path;
    }

    std::vector<std::string> args_;
};

} // namespace fuzz
} // namespace zezirodatree
