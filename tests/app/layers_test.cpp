// The layering the build enforces: every layer's include root holds the
// headers of the layers below it and no others, and the table the build uses
// is the one ARCHITECTURE.md draws.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/testutil.h"

using tarno::test::readFile;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

using Table = std::map<std::string, std::set<std::string>>;

// "flow: geometry input model" lines, as the build writes them.
Table buildTable() {
    Table t;
    std::istringstream in(readFile(TARNO_LAYERS));
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream uses(line.substr(colon + 1));
        std::set<std::string>& row = t[line.substr(0, colon)];
        for (std::string u; uses >> u;) row.insert(u);
    }
    return t;
}

// The rows "| layer | may use | ... |" of the architecture notes.
Table documentedTable() {
    Table t;
    std::istringstream in(readFile(std::string(TARNO_SOURCE) + "/ARCHITECTURE.md"));
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (line.rfind("| layer | may use |", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable) continue;
        if (line.empty() || line[0] != '|') break;
        if (line.rfind("|---", 0) == 0) continue;
        std::istringstream cells(line.substr(1));
        std::string name, uses;
        std::getline(cells, name, '|');
        std::getline(cells, uses, '|');
        std::istringstream n(name), u(uses);
        std::string layer;
        n >> layer;
        std::set<std::string>& row = t[layer];
        for (std::string w; u >> w;)
            if (w != "-") row.insert(w);
    }
    return t;
}

// One header of each layer, the one its neighbours include most.
std::string headerOf(const std::string& layer) {
    static const std::map<std::string, std::string> h = {{"model", "model/model.h"},
                                                         {"input", "input/input.h"},
                                                         {"geometry", "geometry/geometry.h"},
                                                         {"flow", "flow/flow.h"},
                                                         {"sediment", "sediment/sediment.h"},
                                                         {"output", "output/output.h"},
                                                         {"run", "run/driver.h"},
                                                         {"gui", "gui/pictures/views.h"},
                                                         {"app", "app/batch.h"}};
    const auto it = h.find(layer);
    return it == h.end() ? std::string() : it->second;
}

// True when a source of layer `from` that includes the header compiles as
// far as the preprocessor, with the include root the build gives that layer.
bool includes(const std::string& from, const std::string& header, const TempDir& d) {
    const std::string src = d.file(from + ".cpp");
    writeFile(src, "#include \"" + header + "\"\n");
    const std::string root =
        std::filesystem::path(TARNO_LAYERS).parent_path().string() + "/layers/" + from;
    const std::string cmd =
        "'" TARNO_CXX "' -std=c++20 -E -o /dev/null -I '" + root + "' '" + src + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace

TEST(Layers, ArchitectureNotesShowTheTableTheBuildUses) {
    const Table built = buildTable();
    ASSERT_GE(built.size(), 8u);
    EXPECT_EQ(documentedTable(), built);
}

TEST(Layers, EachLayerSeesExactlyTheLayersBelowIt) {
    const Table t = buildTable();
    TempDir d;
    for (const auto& [from, uses] : t)
        for (const auto& [to, unused] : t) {
            const std::string header = headerOf(to);
            ASSERT_FALSE(header.empty()) << "no header named for layer " << to;
            const bool allowed = to == from || uses.count(to) > 0;
            EXPECT_EQ(includes(from, header, d), allowed)
                << "layer " << from << " including " << header;
        }
}

namespace {

// Whole words of a text: identifiers, as a compiler would see them.
std::set<std::string> wordsOf(const std::string& text) {
    std::set<std::string> words;
    std::string w;
    for (char c : text + ' ') {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            w += c;
        } else if (!w.empty()) {
            words.insert(w);
            w.clear();
        }
    }
    return words;
}

}  // namespace

// What the window shows, which of its views are open and which of its
// commands run is the window's own state: no layer below it names the views'
// shared state, their open flags, the commands' busy flags or a window-system
// type, and the case's plot values (P data sets) are
// written only where the case is read.
TEST(Layers, WindowStateStaysInTheWindowLayer) {
    namespace fs = std::filesystem;
    const std::set<std::string> windowState = {
        "ViewState", "ViewGlobals", "MapState",  "LongState",   "CrossState",  "BedState",
        "AnimState", "gFlagMap",    "gFlagLong", "gFlagCross",  "gFlag3D",     "gFlagAnim",
        "gFlagFlow", "gFlagSedim",  "gFlagRead", "gFlagWriteR", "gFlagWriteX", "Q_OBJECT",
        "QWidget",   "QObject",     "QPainter"};
    const std::set<std::string> below = {"model",    "input",  "geometry", "flow",
                                         "sediment", "output", "run"};
    const std::string root = std::string(TARNO_SOURCE) + "/src/";
    int files = 0;
    for (const std::string& layer : below)
        for (const auto& e : fs::recursive_directory_iterator(root + layer)) {
            if (!e.is_regular_file()) continue;
            const std::string text = readFile(e.path().string());
            ++files;
            const std::set<std::string> words = wordsOf(text);
            for (const std::string& name : windowState)
                EXPECT_EQ(words.count(name), 0u) << e.path() << " names " << name;
            // Assignments to the views' starting values of the case.
            if (layer == "input" || e.path().filename() == "defaults.cpp") continue;
            for (const char* field : {"graph", "xnode", "ynode", "znode", "lnode", "VerHorPar"})
                for (const char* op : {" = ", " += ", " -= ", "++", "--"}) {
                    const std::string assignment = std::string("input.") + field + op;
                    EXPECT_EQ(text.find(assignment), std::string::npos)
                        << e.path() << " writes " << assignment;
                }
        }
    EXPECT_GT(files, 50);
}

namespace {

// The places in a source text that assign to a member of a case input
// ("input.name", "input.name[n]" followed by =, +=, -=, ++ or --).
std::vector<std::string> caseInputWrites(const std::string& text) {
    std::vector<std::string> found;
    const std::string key = "input.";
    auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        if (at > 0 && ident(text[at - 1])) continue;  // e.g. "myinput."
        std::size_t p = at + key.size();
        while (p < text.size() && ident(text[p])) ++p;
        while (p < text.size() && text[p] == '[') {
            const std::size_t close = text.find(']', p);
            if (close == std::string::npos) break;
            p = close + 1;
        }
        while (p < text.size() && text[p] == ' ') ++p;
        const std::string op = text.substr(p, 2);
        const bool assign = (op[0] == '=' && op != "==") || op == "+=" || op == "-=" ||
                            op == "*=" || op == "/=" || op == "++" || op == "--";
        // A prefix ++ or -- before the object ("++m.input.n").
        std::size_t b = at;
        while (b > 0 && (ident(text[b - 1]) || text[b - 1] == '.')) --b;
        const bool prefix =
            b >= 2 && (text.compare(b - 2, 2, "++") == 0 || text.compare(b - 2, 2, "--") == 0);
        if (assign || prefix) found.push_back(text.substr(b, p + 2 - b));
    }
    return found;
}

}  // namespace

// The case as read is read-only after the reader: what a stage derives from
// it lives in that stage's part. Only the reader (and the defaults it starts
// from) writes it; the window's snapshot copies the live case into its own.
TEST(Layers, TheCaseIsWrittenOnlyWhereItIsRead) {
    namespace fs = std::filesystem;
    EXPECT_EQ(caseInputWrites("m.input.kSurf = Z + 1;").size(), 1u);
    EXPECT_EQ(caseInputWrites("in.input.a == 2; x = input.b; f(m.input.c);").size(), 0u);
    EXPECT_EQ(caseInputWrites("++m.input.relax[n];").size(), 1u);
    EXPECT_EQ(caseInputWrites("m.input.sou[n] += 1;").size(), 1u);
    const std::string root = std::string(TARNO_SOURCE) + "/src/";
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string rel = fs::relative(e.path(), root).string();
        if (rel.rfind("input/", 0) == 0 || rel == "model/defaults.cpp" || rel == "gui/snapshot.cpp")
            continue;
        ++files;
        for (const std::string& w : caseInputWrites(readFile(e.path().string())))
            ADD_FAILURE() << rel << " writes the case input: " << w;
    }
    EXPECT_GT(files, 100);
}

// The numerical stages report what they do as notes; only the run layer's
// monitor and the front ends write the status lines.
TEST(Layers, NumericsWriteNoStatusLine) {
    namespace fs = std::filesystem;
    const std::string root = std::string(TARNO_SOURCE) + "/src/";
    int files = 0;
    for (const char* layer : {"geometry", "flow", "sediment"})
        for (const auto& e : fs::recursive_directory_iterator(root + layer)) {
            if (!e.is_regular_file()) continue;
            const std::string text = readFile(e.path().string());
            ++files;
            for (const char* line : {"mc_program", "mc_message", "mc_v1", "mc_v2", "mc_v3"})
                for (const char* op : {".set(", ".clear("}) {
                    const std::string write = std::string(line) + op;
                    EXPECT_EQ(text.find(write), std::string::npos)
                        << e.path() << " writes " << write;
                }
        }
    EXPECT_GT(files, 20);
}
