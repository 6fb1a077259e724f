// Program entry. With --batch the run driver works in the current directory
// without any window; the main window comes with the desktop front end.

#include <cstdio>
#include <cstring>

#include "app/batch.h"

namespace {

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: tarno [--batch | --help]\n"
                 "  --batch  read 'control' and 'koordina' in the current directory, build the\n"
                 "           first flow field and execute the run letters of the control file;\n"
                 "           the run log is written to 'boogie'\n"
                 "  --help   show this text\n"
                 "Without an option the program opens its main window.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        std::fprintf(stderr,
                     "tarno: the main window is not available in this build; "
                     "use 'tarno --batch'\n");
        return 2;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        usage(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--batch") == 0) return tarno::runBatch(stderr);
    usage(stderr);
    return 2;
}
