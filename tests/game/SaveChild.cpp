// Saves a small game in another process, for tests that need a user other than the suite's or
// a process that may be killed part way through a save.
// Usage: quintarra_save_child DIR BETS [FILE_SIZE_LIMIT]
// Exit status 0 when the save succeeded, 1 when it failed (the reason on standard error), 2 on
// a usage error. With a limit, writes beyond it fail instead of killing the process.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/LotteryGame.h"
#include "tests/game/SaveChild.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || ::chdir(argv[1]) != 0) {
        std::fprintf(stderr, "usage: %s DIR BETS [FILE_SIZE_LIMIT]\n", argv[0]);
        return 2;
    }
    if (argc == 4) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = std::strtoul(argv[3], nullptr, 10);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            std::perror("setrlimit");
            return 2;
        }
    }
    const CLotteryGame game = savechild::Game(std::atoi(argv[2]));
    if (const Outcome saved = game.SaveBets(); !saved) {
        std::fprintf(stderr, "%s\n", saved.Why().c_str());
        return 1;
    }
    return 0;
}
