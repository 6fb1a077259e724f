// Program entry. With --batch the run driver works in the current directory
// without any window; the main window comes with the desktop front end.

#include <cstdio>
#include <cstring>

#include "app/batch.h"

namespace {

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: tarno [--batch [--export] [--vtk] | --check | --help]\n"
                 "  --batch   read 'control' and 'koordina' in the current directory, build the\n"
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
                 "  --check   read and check the case in the current directory, build the\n"
                 "            first flow field and print a summary without computing; exits\n"
                 "            as the batch run would before its first computation (0: it\n"
                 "            would start); writes no file but 'boogie'\n"
                 "  --help    show this text\n"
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
    if (argc == 2 && std::strcmp(argv[1], "--check") == 0) return tarno::runCheck(stdout, stderr);
    bool batch = false;
    tarno::BatchOptions options;
    for (int n = 1; n < argc; ++n) {
        if (std::strcmp(argv[n], "--batch") == 0 && !batch)
            batch = true;
        else if (std::strcmp(argv[n], "--export") == 0 && !options.exportFiles)
            options.exportFiles = true;
        else if (std::strcmp(argv[n], "--vtk") == 0 && !options.vtk)
            options.vtk = true;
        else {
            usage(stderr);
            return 2;
        }
    }
    if (!batch) {
        usage(stderr);
        return 2;
    }
    return tarno::runBatch(stderr, options);
}
