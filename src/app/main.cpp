// Program entry. Without an option the main window opens on the case in the
// current directory; with --batch the run driver works there without any
// window.

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/batch.h"
#include "app/gridcommand.h"
#include "gui/mainwindow.h"
#include "model/ranks.h"

namespace {

// Threads of one outer iteration unless --threads says otherwise: the
// machine's cores, at most eight, beyond which the slabs of a grid of a few
// hundred thousand cells grow too thin to gain.
constexpr int kDefaultThreadCap = 8;
// More threads than this are refused: each costs a stack and the pipeline
// gains nothing beyond the number of cross-sections.
constexpr long kMaxThreads = 1024;

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: tarno [--batch [DIR] [--export] [--vtk] [--threads N] [--verbose]\n"
                 "             | --check [DIR] | --version | --help]\n"
                 "       tarno grid SECTIONS.csv --water-level Z --discharge Q [options]\n"
                 "  DIR       the case folder (default: the current directory); every file is\n"
                 "            read from and written to it\n"
                 "  --batch   read 'control' and 'koordina' in the case folder, build the\n"
                 "            first flow field and execute the run letters of the control file;\n"
                 "            the run log is written to 'boogie', the convergence history of\n"
                 "            every flow computation to 'residuals.csv'\n"
                 "  --export  after the batch's last pass, write the export files as the Write\n"
                 "            XCYC command does: XCYC.LAS, surfbed.dat, surfmap.dat,\n"
                 "            surfcro.dat, pressure.dat, contour.bln, block.bln (with a blocked\n"
                 "            region), and beside them the VTK files of the final state\n"
                 "  --vtk     each time 'result' is written and after each morphology run,\n"
                 "            write the model as VTK files for ParaView: flow.vts and bed.vts,\n"
                 "            or flow.vtm and bed.vtm with one piece per block of a\n"
                 "            multi-block grid\n"
                 "  --check   read and check the case in the case folder, build the first\n"
                 "            flow field and print a summary without computing; exits as the\n"
                 "            batch run would before its first computation (0: it would\n"
                 "            start); writes no file but 'boogie', and in a folder that cannot\n"
                 "            be written logs to a temporary folder it names instead\n"
                 "  --threads N\n"
                 "            compute with N threads (N = 1..1024; default: the machine's\n"
                 "            cores, at most 8); the results are the same for every N\n"
                 "  --version print the program's name and version\n"
                 "  --verbose with --batch, print every change of the status texts as a\n"
                 "            line; without it a terminal shows one progress line that\n"
                 "            redraws, and a pipe or file gets a progress line every 5 s\n"
                 "  --help    show this text\n"
                 "  grid      make 'control' and 'koordina' from surveyed cross-sections\n"
                 "            (tarno grid --help tells how)\n"
                 "Without an option, or with --threads N alone, the program opens its\n"
                 "main window.\n");
}

int defaultThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) return 1;
    return cores < static_cast<unsigned>(kDefaultThreadCap) ? static_cast<int>(cores)
                                                            : kDefaultThreadCap;
}

// A whole positive decimal number within the limit, or 0.
int threadCount(const char* s) {
    if (s == nullptr || *s < '0' || *s > '9') return 0;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (errno != 0 || *end != '\0' || v < 1 || v > kMaxThreads) return 0;
    return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
    // A file that outgrows the size limit (ulimit -f) would kill the process
    // without a word and leave its temporary file; ignored, the write fails
    // with EFBIG and takes the path of every failed write: the message, the
    // temporary file removed, the earlier file kept, exit code 4.
    std::signal(SIGXFSZ, SIG_IGN);
    // Started by mpirun on several ranks: the batch run alone, which every
    // rank runs.
    if (tarno::startedOnRanks()) {
        bool batch = false;
        for (int n = 1; n < argc; ++n) batch = batch || std::strcmp(argv[n], "--batch") == 0;
        if (!batch || (argc > 1 && std::strcmp(argv[1], "grid") == 0)) {
            std::fprintf(stderr,
                         "tarno: on MPI ranks the program runs with --batch only (the window, "
                         "--check and grid run on one process)\n");
            return 2;
        }
    }
    if (argc == 1) return tarno::gui::runMainWindow(argc, argv, defaultThreads());
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        usage(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tarno %s\n", TARNO_VERSION);
        return 0;
    }
    if (std::strcmp(argv[1], "grid") == 0)
        return tarno::runGrid(argc - 2, argv + 2, stdout, stderr);
    bool batch = false, check = false, hasFolder = false;
    int threads = 0;
    tarno::BatchOptions options;
    for (int n = 1; n < argc; ++n) {
        const char* a = argv[n];
        if (std::strcmp(a, "--batch") == 0 && !batch) {
            batch = true;
        } else if (std::strcmp(a, "--check") == 0 && !check) {
            check = true;
        } else if (a[0] != '-' && !hasFolder) {
            // The case folder, named once.
            hasFolder = true;
            options.folder = a;
        } else if (std::strcmp(a, "--export") == 0 && !options.exportFiles) {
            options.exportFiles = true;
        } else if (std::strcmp(a, "--vtk") == 0 && !options.vtk) {
            options.vtk = true;
        } else if (std::strcmp(a, "--verbose") == 0 && !options.verbose) {
            options.verbose = true;
        } else if (std::strcmp(a, "--threads") == 0 && threads == 0 && n + 1 < argc) {
            threads = threadCount(argv[++n]);
            if (threads == 0) {
                usage(stderr);
                return 2;
            }
        } else if (std::strncmp(a, "--threads=", 10) == 0 && threads == 0) {
            threads = threadCount(a + 10);
            if (threads == 0) {
                usage(stderr);
                return 2;
            }
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (hasFolder) {
        // Named but not a folder: said here, before the run names a missing
        // 'control' in it.
        struct stat st {};
        if (options.folder.empty() || stat(options.folder.c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "tarno: '%s' is not a folder\n", options.folder.c_str());
            return 2;
        }
    }
    if (check) {
        // The check computes nothing: the batch options do not go with it.
        if (batch || threads > 0 || options.exportFiles || options.vtk) {
            usage(stderr);
            return 2;
        }
        return tarno::runCheck(stdout, stderr, options.folder);
    }
    // The thread count alone opens the main window with it.
    if (!batch && !hasFolder && threads > 0 && !options.exportFiles && !options.vtk &&
        !options.verbose)
        return tarno::gui::runMainWindow(argc, argv, threads);
    if (!batch) {
        usage(stderr);
        return 2;
    }
    // On ranks each rank computes with one thread unless --threads asks for
    // more: the ranks already take the cores.
    tarno::RankSession ranks(&argc, &argv);
    const tarno::Ranks world = tarno::worldRanks();
    options.threads = threads > 0 ? threads : world.single() ? defaultThreads() : 1;
    const int rc = tarno::runBatch(stderr, options);
    // A rank that fails ends the others, which would otherwise wait for it
    // at their next exchange.
    if (rc != 0 && !world.single()) tarno::abortRanks(world, rc);
    return rc;
}
