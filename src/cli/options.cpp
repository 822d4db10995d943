// The arguments of the verbs: one parser for all, so that every verb takes
// "--", --help and its options the same way.

#include "cli/cli.h"
#include "platform/file.h"

// An option that was not given and one given with an empty value both come back as an empty
// string; callers that must tell them apart ask Has first.
std::string ParsedArgs::Value(const std::string& name) const
{
    const auto it = options.find(name);
    return it == options.end() ? std::string() : it->second;
}

// Returns nothing when the verb should go on with parsed, else the exit code to leave with.
// Arguments are taken in order and the first ending wins, so an unknown option before --help is
// reported and no help is printed.
std::optional<int> ParseArgs(const std::string& verb, const Args& args, std::initializer_list<OptionSpec> table,
                             ParsedArgs& parsed)
{
    parsed = {};
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // After "--" everything is a file name: "-- -x" gives the file "-x". An empty argument is
        // let in here only to be refused.
        if (!options || a == "-" || a.empty() || a[0] != '-') {
            if (a.empty()) return UsageError("an empty FILE name");
            parsed.files.push_back(a);
            continue;
        }
        if (a == "--") {
            options = false;
            continue;
        }
        if (a == "--help" || a == "-h") {
            PrintHelp(verb);
            return kExitOk;
        }
        const OptionSpec* known = nullptr;
        for (const OptionSpec& s : table)
            if (a == s.name || (s.alias && a == s.alias)) known = &s;
        if (!known) return UsageError("unknown option '" + a + "'");
        // The key is the table's name, never the alias, so "-q --quiet" counts as given twice.
        if (parsed.Has(known->name)) return UsageError(std::string(known->name) + " is given twice");
        if (known->takesValue && i + 1 == args.size()) return UsageError(a + " needs a value");
        // The next argument is the value whatever it looks like, even another option's name. The
        // check above keeps ++i inside args.
        parsed.options[known->name] = known->takesValue ? args[++i] : std::string();
    }
    return std::nullopt;
}

bool TargetAllowed(const std::string& option, const std::string& what, const std::string& path,
                   const std::vector<std::string>& inputs, std::string& error)
{
    // "-" is standard input, so descriptor 0 is compared: this also finds a file redirected into
    // the run.
    for (const std::string& input : inputs)
        if (input == "-" ? SameFile(0, path) : SameFile(input, path)) {
            error = option + " " + path + " is the input " + input + ": the " + what + " would replace it";
            return false;
        }
    if (IsSpecialFile(path)) {
        error = option + " " + path + " is not a regular file";
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string& path, const std::string& text, std::string& error)
{
    CReplacement file;
    if (!file.Create(path)) {
        error = file.m_strError;
        return false;
    }
    // Commit is reached only when the whole text was written.
    if (!file.Writer().Write(text.data(), text.size()) || !file.Commit()) {
        error = "cannot write " + path + ": " + file.Writer().m_strError;
        return false;
    }
    return true;
}
