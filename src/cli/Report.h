#pragma once
// What tovrelctl prints: one block of lines a converter for people, or one
// JSON object a converter (a line each) for scripts; and the progress line.

#include <QJsonObject>
#include <cstdio>
#include <string>

#include "cli/Job.h"

namespace tovrel::cli {

// The schema version every JSON line carries as "tovrelctl".
inline constexpr int kJsonVersion = 1;

// One result as a line of compact JSON (without its line break).
std::string ResultJson(const JobResult& result);
void AppendResultJson(std::string& out, const JobResult& result);
// A failure of the whole run (a usage error, the local port taken), for
// --json: {"tovrelctl": 1, "ok": false, "verdict": ..., "error": ...}.
QJsonObject ErrorJson(const std::string& verdict, const std::string& error);
std::string ResultText(const JobResult& result);
void AppendResultText(std::string& out, const JobResult& result);

// "done/failed/total" on the terminal, redrawn in place; silent unless enabled.
class Progress {
public:
    Progress(bool enabled, std::size_t total, std::FILE* out);
    void Update(std::size_t done, std::size_t failed);
    void Clear();  // before other output, and at the end
    bool Enabled() const { return m_enabled; }

private:
    bool m_enabled;
    std::size_t m_total;
    std::FILE* m_out;
    bool m_shown = false;
};

}  // namespace tovrel::cli
