// Stands in for the main program in the planner's tests. Each start appends
// one line to the file VX_STANDIN_RECORD: its arguments (without the
// program) separated by the character 0x1F. The exit code is the entry of
// the comma list VX_STANDIN_CODES for this start (counted from 0 by the
// lines already recorded; 0 when the list has none). With VX_STANDIN_HOLD
// it waits, after recording, until that file exists (at most a minute).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    const char *Record = std::getenv("VX_STANDIN_RECORD");
    if (!Record)
        return 99;
    int Calls = 0;
    {
        std::ifstream In(Record);
        std::string Line;
        while (std::getline(In, Line))
            ++Calls;
    }
    std::string Line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            Line += '\x1f';
        Line += argv[i];
    }
    Line += '\n';
    const int Fd = ::open(Record, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (Fd < 0 || ::write(Fd, Line.data(), Line.size()) != ssize_t(Line.size()))
        return 98;
    ::close(Fd);
    if (const char *Hold = std::getenv("VX_STANDIN_HOLD")) {
        struct stat St;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (::stat(Hold, &St) != 0 && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<int> Codes;
    if (const char *List = std::getenv("VX_STANDIN_CODES")) {
        std::stringstream Stream(List);
        std::string Item;
        while (std::getline(Stream, Item, ','))
            Codes.push_back(std::atoi(Item.c_str()));
    }
    return Calls < int(Codes.size()) ? Codes[Calls] : 0;
}
