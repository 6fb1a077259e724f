// The layering the build enforces: every layer's include root holds the
// headers of the layers below it and no others, and the table the build uses
// is the one ARCHITECTURE.md draws.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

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
