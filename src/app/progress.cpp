#include "app/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace tarno {

namespace {

using Clock = std::chrono::steady_clock;

// A terminal redraws at most ten times a second; a plain stream gets a line
// every five seconds.
constexpr std::chrono::steady_clock::duration kRedraw = std::chrono::milliseconds(100);
constexpr std::chrono::steady_clock::duration kPlainEvery = std::chrono::seconds(5);

double largestResidual(const ResidualRecord& r) {
    double v = 0.0;
    for (int n = 1; n <= 6; ++n) {
        if (std::isnan(r.res[n])) return r.res[n];
        v = std::max(v, r.res[n]);
    }
    return v;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string number(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

const char* stageName(const Model& m) {
    if (m.runtime.gFlagInit.load() == 0) return "first field";
    switch (m.runtime.runLetter.load()) {
        case 'W':
            return "flow";
        case 'I':
            return "sediment start-up";
        case 'S':
            return "morphology";
        case 'B':
            return "bed change";
        case 'M':
            return "result file";
        case 'R':
            return "reading result";
        case 'X':
            return "reading XCYC";
        default:
            return "run";
    }
}

// Columns of the terminal on fd, 0 when it does not say.
int terminalColumns(std::FILE* err) {
    struct winsize ws {};
    if (ioctl(fileno(err), TIOCGWINSZ, &ws) != 0) return 0;
    return ws.ws_col;
}

}  // namespace

double iterationsToConverge(const std::vector<ResidualRecord>& history, double limit, long lastIter,
                            long maxIter, std::size_t window) {
    const std::size_t from = history.size() > window ? history.size() - window : 0;
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    int n = 0;
    for (std::size_t r = from; r < history.size(); ++r) {
        const double res = largestResidual(history[r]);
        if (!(res > 0.0) || !std::isfinite(res)) continue;
        const double x = static_cast<double>(history[r].iter), y = std::log(res);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        ++n;
    }
    // Fewer points than this give a slope that says nothing.
    if (n < 5) return -1.0;
    const double d = n * sxx - sx * sx;
    if (!(d > 0.0)) return -1.0;
    const double slope = (n * sxy - sx * sy) / d;
    if (!(slope < 0.0)) return -1.0;
    const double at = (sy - slope * sx) / n + slope * static_cast<double>(lastIter);
    const double needed = std::max(0.0, std::ceil((std::log(limit) - at) / slope));
    const double remaining = static_cast<double>(std::max(0L, maxIter - lastIter));
    return std::min(needed, remaining);
}

std::string formatDuration(double s) {
    if (!std::isfinite(s) || s < 0.0) return "?";
    const long t = std::lround(s);
    char buf[64];
    if (t < 60)
        std::snprintf(buf, sizeof buf, "%ld s", t);
    else if (t < 3600)
        std::snprintf(buf, sizeof buf, "%ld min %02ld s", t / 60, t % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld h %02ld min", t / 3600, t / 60 % 60);
    return buf;
}

std::string progressText(const ProgressState& s) {
    std::string line = s.stage + ":";
    const char* sep = " ";
    auto add = [&](const std::string& part) {
        line += sep;
        line += part;
        sep = ", ";
    };
    if (s.unit != nullptr) {
        std::string count = std::string(s.unit) + " " + std::to_string(s.step);
        if (s.steps > 0) count += " of " + std::to_string(s.steps);
        add(count);
    }
    if (s.residual >= 0.0 || std::isnan(s.residual))
        add("residual " + number("%.1e", s.residual) + " (limit " + number("%.0e", s.limit) + ")");
    if (s.rate >= 0.0) {
        const char* per =
            s.unit != nullptr && std::string(s.unit) == "round" ? " rounds/s" : " it/s";
        add(number(s.rate < 10.0 ? "%.1f" : "%.0f", s.rate) + per);
    }
    add(formatDuration(s.elapsed) + " elapsed");
    if (s.left >= 0.0)
        add("about " + formatDuration(s.left) + " left");
    else if (s.left > -1.5)
        add("time left ?");
    return line;
}

bool isNotice(const std::string& text) {
    std::string t;
    for (char c : text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* const words[] = {
        "error",       "cannot",  "refused", "diverged",  "converged", "continuity", "not written",
        "no flow",     "is zero", "torn",    "stopped",   "finished",  "island",     "feil",
        "no movement", "file",    "written", "too large", "beyond"};
    // The sediment solver's "error=1.2e-07" is the size of its last
    // correction, not a fault.
    const std::size_t at = t.find_first_not_of(' ');
    if (at != std::string::npos && t.compare(at, 5, "error") == 0) {
        const std::size_t v = t.find_first_not_of("=: ", at + 5);
        if (v != std::string::npos && v > at + 5 && std::strchr("+-.0123456789", t[v]) != nullptr)
            return false;
    }
    for (const char* w : words)
        if (t.find(w) != std::string::npos) return true;
    return false;
}

ProgressReport::ProgressReport(std::FILE* err, Mode mode) : err_(err), mode_(mode) {}

ProgressReport::Mode ProgressReport::modeFor(std::FILE* err, bool verbose) {
    if (verbose) return Mode::Verbose;
    return isatty(fileno(err)) ? Mode::Terminal : Mode::Plain;
}

// Every status line that changed since the last call, as one line.
void ProgressReport::verbose(const std::array<std::string, 5>& now) {
    std::string line;
    for (std::size_t n = 0; n < now.size(); ++n) {
        if (now[n] == last_[n]) continue;
        last_[n] = now[n];
        if (now[n].empty()) continue;
        if (!line.empty()) line += " |";
        line += now[n];
    }
    if (!line.empty()) {
        std::fprintf(err_, "%s\n", line.c_str());
        std::fflush(err_);
    }
}

ProgressState ProgressReport::state(const Model& m, char letter, Clock::time_point now) {
    ProgressState s;
    s.stage = stage_;
    s.elapsed = seconds(now - stageStart_);
    s.left = -2.0;
    if (letter == 'W') {
        const std::vector<ResidualRecord> history = m.flow.residualHistory.snapshot();
        s.unit = "iteration";
        s.step = m.flow.Iter;
        s.steps = m.input.iterGlobalMax;
        // The history is restarted once the computation has set up; until
        // then it holds the previous computation's.
        if (!history.empty() && history.back().iter == m.flow.Iter) {
            s.residual = largestResidual(history.back());
            if (s.elapsed > 0.2) s.rate = static_cast<double>(history.size()) / s.elapsed;
            const double its =
                iterationsToConverge(history, s.limit, history.back().iter, m.input.iterGlobalMax);
            s.left = its >= 0.0 && s.rate > 0.0 ? its / s.rate : -1.0;
        }
    } else if (letter == 'S') {
        const long count = std::max(m.input.iter_morph - 1, 0);
        const long done = m.grid.lnumber > 0
                              ? static_cast<long>(m.sediment.sedimentRounds.size()) / m.grid.lnumber
                              : 0;
        s.unit = "round";
        s.step = std::min(done + 1, count);
        s.steps = count;
        if (s.elapsed > 0.2 && done > 0) {
            s.rate = static_cast<double>(done) / s.elapsed;
            s.left = static_cast<double>(std::max(count - done, 0L)) / s.rate;
        } else {
            s.left = -1.0;
        }
    }
    return s;
}

// Where the stage stands after this call, without the history's copy: a
// flow computation has one residual record per iteration from the first,
// and its last residuals are the model's.
void ProgressReport::remember(const Model& m, char letter, Clock::time_point now) {
    ProgressState s;
    s.stage = stage_;
    s.elapsed = seconds(now - stageStart_);
    s.left = -2.0;
    if (letter == 'W') {
        const long records = static_cast<long>(m.flow.residualHistory.stamp() & 0xffffffffu);
        if (records == 0) return;
        ResidualRecord last;
        for (int n = 1; n <= 6; ++n) last.res[n] = m.flow.MaxResidual[n];
        s.unit = "iteration";
        s.step = records;
        s.steps = m.input.iterGlobalMax;
        s.residual = largestResidual(last);
        if (s.elapsed > 0.2) s.rate = static_cast<double>(records) / s.elapsed;
    } else if (letter == 'S') {
        const long done = m.grid.lnumber > 0
                              ? static_cast<long>(m.sediment.sedimentRounds.size()) / m.grid.lnumber
                              : 0;
        s.unit = "round";
        s.step = done;
        s.steps = std::max(m.input.iter_morph - 1, 0);
        if (s.elapsed > 0.2 && done > 0) s.rate = static_cast<double>(done) / s.elapsed;
    } else {
        return;
    }
    end_ = s;
    haveEnd_ = true;
}

void ProgressReport::clearLine() {
    if (drawn_) std::fputs("\r\033[K", err_);
    drawn_ = false;
}

void ProgressReport::operator()(Model& m) {
    const std::array<std::string, 5> now = {m.runtime.mc_program.get(), m.runtime.mc_message.get(),
                                            m.runtime.mc_v1.get(), m.runtime.mc_v2.get(),
                                            m.runtime.mc_v3.get()};
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) return;
    if (mode_ == Mode::Verbose) {
        verbose(now);
        return;
    }
    const Clock::time_point t = Clock::now();
    // The notices first, each as a whole line.
    bool printed = false;
    for (std::size_t n = 0; n < now.size(); ++n) {
        if (now[n] == last_[n]) continue;
        last_[n] = now[n];
        if (now[n].empty() || !isNotice(now[n])) continue;
        clearLine();
        std::fprintf(err_, "%s\n", now[n].c_str());
        printed = true;
    }
    const std::string stage = stageName(m);
    const char letter = m.runtime.gFlagInit.load() == 0 ? '\0' : m.runtime.runLetter.load();
    // Two flow computations or morphology runs in a row are two stages: the
    // residual history restarts, the bed time falls back to zero.
    const std::size_t generation = m.flow.residualHistory.stamp() >> 32;
    const bool restarted = (letter == 'W' && generation != generation_) ||
                           (letter == 'S' && m.sediment.stime < stime_);
    generation_ = generation;
    stime_ = m.sediment.stime;
    if (stage != stage_ || restarted) {
        if (mode_ == Mode::Plain) endLine();
        lastStep_ = -1;
        stage_ = stage;
        stageStart_ = t;
        // On a plain stream only the long stages announce their start.
        pending_ = mode_ == Mode::Terminal || letter == '\0' || letter == 'W' || letter == 'I' ||
                   letter == 'S';
    }
    bool draw = pending_ || t - lastDraw_ >= (mode_ == Mode::Terminal ? kRedraw : kPlainEvery);
    // After a notice the line is drawn again at the next call: what the run
    // writes on standard output in between (the sediment summary) then
    // starts on a clean line of the terminal.
    if (mode_ == Mode::Terminal && printed) {
        pending_ = true;
        draw = false;
    }
    if (draw) {
        const ProgressState s = state(m, letter, t);
        // A plain stream's first line of a flow computation waits for its
        // first residual.
        if (mode_ == Mode::Plain && pending_ && letter == 'W' && s.residual < 0.0) draw = false;
        if (draw) {
            std::string shown = progressText(s);
            if (mode_ == Mode::Terminal) {
                const int cols = terminalColumns(err_);
                if (cols > 1 && shown.size() >= static_cast<std::size_t>(cols))
                    shown.resize(static_cast<std::size_t>(cols - 1));
                std::fprintf(err_, "\r%s\033[K", shown.c_str());
                drawn_ = true;
            } else {
                std::fprintf(err_, "%s\n", shown.c_str());
            }
            lastDraw_ = t;
            lastStep_ = s.step;
            pending_ = false;
        }
    }
    if (mode_ == Mode::Plain) remember(m, letter, t);
    if (printed || draw) std::fflush(err_);
}

// On a plain stream, where a flow computation or a morphology run ended: its
// last iteration or round, unless the last line already said so.
void ProgressReport::endLine() {
    if (haveEnd_ && end_.step != lastStep_) std::fprintf(err_, "%s\n", progressText(end_).c_str());
    haveEnd_ = false;
}

void ProgressReport::finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) return;
    finished_ = true;
    if (mode_ == Mode::Plain) endLine();
    clearLine();
    std::fflush(err_);
}

}  // namespace tarno
