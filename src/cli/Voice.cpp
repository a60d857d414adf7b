#include "cli/Voice.h"

#include <algorithm>
#include <cstddef>

#include "cli/Job.h"
#include "profile/Settings.h"

namespace tovrel::cli {

namespace {

// Optimal string alignment distance: insertions, deletions, substitutions
// and swaps of neighbours, each one edit.
std::size_t Edits(std::string_view a, std::string_view b)
{
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

std::string SettingKeys(std::string_view separator)
{
    std::string keys;
    for (const char* key : profile::kSettingKeys) {
        if (!keys.empty())
            keys += separator;
        keys += key;
    }
    return keys;
}

}  // namespace

std::string Option(std::string_view name)
{
    return Quoted("--" + std::string(name));
}

std::string Nearest(std::string_view word, const std::vector<std::string>& candidates)
{
    // Long words may be further off: one edit in three letters, at least one.
    const std::size_t allowed = std::max<std::size_t>(1, word.size() / 3);
    std::string best;
    std::size_t bestEdits = allowed + 1;
    for (const std::string& c : candidates) {
        const std::size_t e = Edits(word, c);
        if (e < bestEdits) {
            bestEdits = e;
            best = c;
        }
    }
    return best;
}

std::string DidYouMean(std::string_view word, const std::vector<std::string>& candidates)
{
    const std::string nearest = Nearest(word, candidates);
    return nearest.empty() ? std::string() : " (did you mean " + Quoted(nearest) + "?)";
}

std::string UnknownOption(std::string_view typed, const std::vector<std::string>& known)
{
    std::string name(typed);
    name.erase(0, name.find_first_not_of('-'));
    if (const auto equals = name.find('='); equals != std::string::npos)
        name.erase(equals);
    std::vector<std::string> dashed;
    for (const std::string& k : known)
        dashed.push_back("--" + k);
    return "unknown option " + Quoted(typed) + DidYouMean("--" + name, dashed);
}

std::string UnknownCommand(std::string_view typed)
{
    std::vector<std::string> names = CommandNames();
    names.emplace_back("help");
    return "unknown command " + Quoted(typed) + DidYouMean(typed, names);
}

std::string UnknownSetting(std::string_view typed)
{
    std::vector<std::string> keys(profile::kSettingKeys.begin(), profile::kSettingKeys.end());
    return "unknown setting " + Quoted(typed) + DidYouMean(typed, keys) + "; the settings are " + SettingKeys(", ");
}

}  // namespace tovrel::cli
