/*
 * Turns the program's words into checked options, and writes the help text that describes them.
 * parse_options walks the words once, hands each value to a small parser that accepts the whole
 * text or nothing, and tests the matcher's numbers against the ranges held below. Rules that join
 * several options wait until the last word is read, so the order of options does not matter. The
 * usage text prints its limits from the same ranges, so the help and the checks cannot drift
 * apart. The first problem found ends the parse with a message.
 */
#include "options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace stereo::app {

namespace {

// The options that set a matcher parameter take its range from the matcher's table.
const ParamRange& disparities_range = param_range(&MatcherParams::disparities);
const ParamRange& min_disparity_range = param_range(&MatcherParams::min_disparity);
const ParamRange& downscale_range = param_range(&MatcherParams::downscale);
const ParamRange& cycles_range = param_range(&MatcherParams::max_cycles);

// The smallest scale, 1/2^(the most halvings), as "64".
std::string smallest_scale()
{
    return std::to_string(1 << downscale_range.max);
}

// "1 to 4096; default 64": a usage line's range and default.
std::string limits(const ParamRange& range)
{
    return range.text() + "; default " + std::to_string(range.default_value());
}

// One option of the usage text: `option`, then `text` from column 24 on,
// in lines of at most 80 columns.
std::string usage_entry(const std::string& option, const std::string& text)
{
    // Text starts after 23 columns. An option too long to leave two spaces before that column gets
    // exactly two and pushes its first line right: "      --min-disparity M" is 23 characters, so
    // its text starts after 25. Continuation lines return to 23.
    const std::size_t indent = 23, width = 80;
    std::string entry = option + std::string(option.size() + 2 > indent ? 2 : indent - option.size(), ' ');
    std::size_t column = entry.size();
    bool line_start = true;
    std::istringstream words(text);
    for (std::string word; words >> word; line_start = false) {
        // The 1 is the space before the word, so a line may fill all 80 columns but not pass them.
        // The first word is never wrapped, and a word too long for a line is kept whole.
        if (!line_start && column + 1 + word.size() > width) {
            entry += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (!line_start) {
            entry += ' ';
            column++;
        }
        entry += word;
        column += word.size();
    }
    return entry + "\n";
}

// The option of a matcher parameter: the table's help, range and default.
std::string parameter_entry(const std::string& option, const ParamRange& range)
{
    return usage_entry(option, std::string(range.help) + " (" + limits(range) + ")");
}

// Digits only: a sign, a space or a decimal point is refused, which atoi alone would let through.
// On failure `value` is left as it was.
bool parse_int(const std::string& text, int& value)
{
    // Nine digits reach at most 999999999, below the int limit of 2147483647, so atoi cannot
    // overflow. Leading zeros count towards the nine.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = std::atoi(text.c_str());
    return true;
}

// Takes whatever strtod reads, such as 0.5 or 1e3, provided it uses up the whole text. `value` may
// be overwritten even when the result is false, so callers must test the result first.
bool parse_positive(const std::string& text, double& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    // strtod sets errno on a number out of range but does not clear it on success, so an old error
    // would make a good number fail.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(value) && value > 0;
}

// A size in bytes: a number with an optional K, M or G (powers of 1024).
bool parse_bytes(const std::string& text, double& bytes)
{
    // back() below needs at least one character.
    if (text.empty()) return false;
    const std::string units = "KMG";
    // The index in "KMG" gives the power of 1024, and npos means plain bytes. The cast to unsigned
    // char is needed because toupper is undefined for negative values, which a plain char may
    // hold.
    const std::size_t unit = units.find(static_cast<char>(std::toupper(static_cast<unsigned char>(text.back()))));
    if (!parse_positive(unit == std::string::npos ? text : text.substr(0, text.size() - 1), bytes)) return false;
    // The shift is 10, 20 or 30 bits for K, M or G: 800M becomes 800 x 1048576 = 838860800.
    if (unit != std::string::npos) bytes *= static_cast<double>(1ULL << (10 * (unit + 1)));
    // Less than one byte is refused, 0.0001K (about 0.1) for example. ToolOptions keeps 0 for a
    // limit that was not given, so an accepted limit never reads as absent.
    return bytes >= 1;
}

// Strips one minus sign and leaves the rest to parse_int: "-5" gives -5, while "-" and "--5" fail
// because an empty text or a second sign is not a number.
bool parse_signed(const std::string& text, int& value)
{
    const bool negative = !text.empty() && text[0] == '-';
    if (!parse_int(negative ? text.substr(1) : text, value)) return false;
    if (negative) value = -value;
    return true;
}

// A scale 1, 1/2, 1/4, ... (or 0.5, 0.25, ...) as its number of halvings.
bool parse_scale(const std::string& text, int& halvings)
{
    for (int k = 0; k <= downscale_range.max; k++) {
        const std::string fraction = k == 0 ? "1" : "1/" + std::to_string(1 << k);
        double value = 0;
        // Comparing doubles with == is sound here, since powers of two are exact in binary: 0.25
        // equals 1.0 / 4 and gives 2 halvings, while 0.3 matches no step. The fraction has to be
        // compared as text, because strtod stops at the slash.
        if (text == fraction || (parse_positive(text, value) && value == 1.0 / (1 << k))) {
            halvings = k;
            return true;
        }
    }
    return false;
}


// Leaves `options` empty, which is how the caller tells a refusal from a result.
ParsedOptions error(const std::string& message)
{
    return ParsedOptions{std::nullopt, message};
}

}  // namespace

// The literal lines are wrapped by hand to the column that usage_entry uses, so a change to its
// indent must be made here too.
std::string usage_text()
{
    return "usage: maxflow-stereo LEFT RIGHT [options]\n"
           "       maxflow-stereo    (the fixed pair leftb.bmp, rightb.bmp in this folder)\n"
           "\n"
           "The disparity map of a rectified stereo pair: for every pixel of LEFT, how many\n"
           "columns to the left its match lies in RIGHT. Both views are read as grey.\n"
           "\n" +
           parameter_entry("  -d, --disparities N", disparities_range) +
           parameter_entry("      --min-disparity M", min_disparity_range) +
           "      --memory-limit B  refuse a run expected to take more than B bytes (K, M,\n"
           "                       G: powers of 1024; default: 3/4 of the machine's memory)\n"
           "      --scale S        match the pair at S = 1/2, 1/4, ... 1/" + smallest_scale() + " of its size (the\n"
           "                       disparities still given at the full size); the map comes\n"
           "                       back at the full size\n"
           "  -o, --output FILE    the map, by the extension: .pfm float disparities;\n"
           "                       .png 16-bit, disparity x 256 (0 is also no disparity);\n"
           "                       .bmp or .jpg 8-bit, the range scaled to 0 to 255\n"
           "      --colour FILE    the map colour-coded for viewing, near red, far blue\n"
           "      --truth FILE     a true map, .pfm or .png (not finite: unknown; so is 0 in\n"
           "                       a .png, or with no negative disparity in the range);\n"
           "                       prints the share of known pixels more than 1 off\n"
           "      --truth-scale S  an 8-bit truth holds S x the disparity (required for one:\n"
           "                       only .pfm and 16-bit .png state their scale)\n"
           "      --method M       expansion (default): census costs, expansion moves,\n"
           "                       left-right check; label-sets: the fixed-pair run's\n"
           "                       energy and moves (32 disparities only)\n"
           "      --smoothness S   linear (truncated; default) or potts\n" +
           usage_entry("      --cycles N", "expansion: at most N cycles over all labels per level (" +
                                              limits(cycles_range) +
                                              "; more lower the energy a little further, slowly)") +
           "      --integer        whole disparities (the labels) instead of fractions\n"
           "                       fitted to the costs around each label\n"
           "      --no-lr-check    keep the left view's labels where the right view\n"
           "                       disagrees\n"
           "      --no-window      do not show the map\n"
           "  -h, --help           this text\n"
           "\n"
           "Progress goes to standard error; the truth's score to standard output.\n";
}

// Options and file names may be mixed freely. A repeated option is checked each time and the last
// value stays. Files are not opened here.
ParsedOptions parse_options(const std::vector<std::string>& arguments)
{
    ToolOptions options;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < arguments.size(); i++) {
        const std::string& word = arguments[i];
        // Takes the following word as the value and moves `i` past it, so the loop does not read
        // it again. It is taken even when it starts with a minus, which lets "--min-disparity -5"
        // work.
        auto value = [&](std::string& out) {
            if (i + 1 >= arguments.size()) return false;
            out = arguments[++i];
            return true;
        };
        std::string text;
        if (word == "-h" || word == "--help") {
            options.help = true;
            // Returns at once, so help needs no images and later words are not checked; a mistake
            // before it is still reported.
            return ParsedOptions{options, ""};
        } else if (word == "-d" || word == "--disparities") {
            if (!value(text)) return error(word + " needs a number");
            // The number is stored before its range is checked. That does no harm, as a refusal
            // returns no options at all.
            if (!parse_int(text, options.disparities) || !disparities_range.accepts(options.disparities))
                return error(std::string(disparities_range.name) + " must be " + disparities_range.text() + ", not " +
                             text);
            // Tells a count the user asked for from the default, which the label-sets method may
            // replace.
            options.disparities_given = true;
        } else if (word == "--min-disparity") {
            if (!value(text)) return error(word + " needs a number");
            if (!parse_signed(text, options.matcher.min_disparity) ||
                !min_disparity_range.accepts(options.matcher.min_disparity))
                return error(std::string(min_disparity_range.name) + " must be a whole number from " +
                             min_disparity_range.text() + ", not " + text);
        } else if (word == "--memory-limit") {
            if (!value(text)) return error(word + " needs a size");
            if (!parse_bytes(text, options.memory_limit))
                return error("the memory limit must be a size in bytes such as 800M or 2G, not " + text);
        } else if (word == "--scale") {
            if (!value(text)) return error(word + " needs a number");
            if (!parse_scale(text, options.matcher.downscale))
                return error("the scale must be 1, 1/2, 1/4, ... or 1/" + smallest_scale() + ", not " + text);
        } else if (word == "-o" || word == "--output") {
            // An empty name is refused because an empty string in ToolOptions means that no such
            // file was asked for. The colour and truth files follow the same rule.
            if (!value(options.output) || options.output.empty()) return error(word + " needs a file name");
        } else if (word == "--colour" || word == "--color") {
            if (!value(options.colour) || options.colour.empty()) return error(word + " needs a file name");
        } else if (word == "--truth") {
            if (!value(options.truth) || options.truth.empty()) return error(word + " needs a file name");
        } else if (word == "--truth-scale") {
            if (!value(text)) return error(word + " needs a number");
            // Zero is refused, as it stands for a scale that was not given.
            if (!parse_positive(text, options.truth_scale))
                return error("the truth scale must be a positive number, not " + text);
        } else if (word == "--method") {
            if (!value(text)) return error(word + " needs expansion or label-sets");
            if (text == "expansion") options.method = Method::expansion;
            else if (text == "label-sets") options.method = Method::label_sets;
            else return error("unknown method " + text + "; expansion or label-sets");
        } else if (word == "--smoothness") {
            if (!value(text)) return error(word + " needs linear or potts");
            if (text == "linear") options.matcher.smoothness = Smoothness::truncated_linear;
            else if (text == "potts") options.matcher.smoothness = Smoothness::potts;
            else return error("unknown smoothness " + text + "; linear or potts");
        } else if (word == "--cycles") {
            if (!value(text)) return error(word + " needs a number");
            if (!parse_int(text, options.matcher.max_cycles) || !cycles_range.accepts(options.matcher.max_cycles))
                return error("the cycle count must be " + cycles_range.text() + ", not " + text);
            // One N sets both cycle fields; without the option each keeps its value from
            // MatcherParams.
            options.matcher.full_size_cycles = options.matcher.max_cycles;
        } else if (word == "--integer") {
            options.matcher.subpixel = false;
        } else if (word == "--no-lr-check") {
            options.matcher.left_right_check = false;
        } else if (word == "--no-window") {
            options.window = false;
        } else if (word.size() > 1 && word[0] == '-') {
            // Values must be separate words, so "-d64" and "--scale=1/2" end here. A file whose
            // name starts with a minus can be given as ./-name; a lone "-" counts as a file name.
            return error("unknown option " + word + " (see maxflow-stereo --help)");
        } else {
            files.push_back(word);
        }
    }
    if (files.size() != 2) return error("give two images, LEFT and RIGHT (see maxflow-stereo --help)");
    options.left = files[0];
    options.right = files[1];
    if (options.method == Method::label_sets) {
        // An explicit count other than 32 is refused, but the default is quietly replaced by 32
        // below.
        if (options.disparities_given && options.disparities != 32)
            return error("the label-sets method works with 32 disparities, not " + std::to_string(options.disparities));
        // Tests the values, not whether the options were given, so "--scale 1" and
        // "--min-disparity 0" pass.
        if (options.matcher.min_disparity != 0 || options.matcher.downscale != 0)
            return error("the label-sets method works with the disparities 0 to 31 at the full size");
        options.disparities = 32;
    }
    // Must come after the label-sets step, so that the matcher's copy gets the final count; until
    // here it still holds its default.
    options.matcher.disparities = options.disparities;
    return ParsedOptions{options, ""};
}

}  // namespace stereo::app
