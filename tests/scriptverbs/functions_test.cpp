// The script functions called as commands: each case is one command line and the result it answers ("#n" for a
// status number, else the text).
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "session.h"

using namespace langtest;

namespace {
// Runs script functions as single command lines and compares their answers, mostly from tables of
// these rows. Each table is handed to the FunctionCalls suite, where one test body calls the row's
// line and caseName names the resulting test after the row. Separate tests cover what a fixed
// answer cannot show: random draws, printed output, and scripts whose variables live on from one
// command to the next. Those variables are still set when a later call() reads them, so a test has
// to run its script before the calls that depend on it.
struct CallCase {
    const char* name;
    const char* line;
    const char* expected;
};

// The fixture has no state; it only fixes the parameter type, so that all the tables can share one
// test body.
class FunctionCalls : public ::testing::TestWithParam<CallCase> {};

TEST_P(FunctionCalls, AnswerWhatTheyShould) {
    const CallCase& c = GetParam();
    // The answer is compared as a string, so "#3" and "3" differ: a function that changes from a
    // status number to a text fails its row. The command line is printed on failure.
    EXPECT_EQ(call(c.line), c.expected) << c.line;
}

// GoogleTest accepts only letters, digits and underscores here and wants the names unique within a
// table, so a new row must keep to that.
std::string caseName(const ::testing::TestParamInfo<CallCase>& info) { return info.param.name; }

// Small whole results come back as numbers, fractions and large values as text with six decimals
// at most unless RESOLUTION says otherwise. The answer #0 covers both a true zero and refused
// input. The variance divides by the count: the eight values have mean 5 and squared deviations
// adding up to 32, so 32/8 is 4 and the deviation 2. For the two coordinates the result is 0.01; a
// difference of large squares would lose those digits. m_avr2 is the quadratic mean: the root of
// (9+16)/2 is 3.5355.
const CallCase kMaths[] = {
    {"add_small_is_a_number", "m_add 1 2", "#3"},
    {"add_fraction_is_a_text", "m_add 0.5 0.25", "0.75"},
    {"add_large_is_a_text", "m_add 40000 1", "40001"},
    {"add_non_numbers_count_0", "m_add 1 abc 2", "#3"},
    {"add_without_arguments_is_nothing", "m_add", "#0"},
    {"sub_negative", "m_sub 1 5", "#-4"},
    {"sub_skips_switches", "m_sub 10 SHOW 3", "#7"},
    {"sub_first_not_a_number", "m_sub x 5", "#0"},
    {"mul_numbers", "m_mul 2 3 4", "#24"},
    {"div_resolution", "m_div 1 3 RESOLUTION/3", "0.333"},
    {"div_default_precision", "m_div 2 3", "0.666667"},
    {"div_by_zero_is_nothing", "m_div 1 0", "#0"},
    {"div_first_not_a_number", "m_div abc 2", "#0"},
    {"divI_truncates", "m_divI 17 5", "#3"},
    {"divI_negative_truncates_toward_zero", "m_divI -17 5", "#-3"},
    {"divI_by_zero", "m_divI 5 0", "#0"},
    {"mod_sign_of_dividend", "m_mod -7 3", "#-1"},
    {"mod_by_zero", "m_mod 7 0", "#0"},
    {"max", "m_max 3 9.5 -2", "9.5"},
    {"min", "m_min 3 9 -2", "#-2"},
    {"avr", "m_avr 1 2 3 4", "2.5"},
    {"avr_without_numbers_is_absent", "m_avr x y", "#-1"},
    {"avr2", "m_avr2 3 4 RESOLUTION/4", "3.5355"},
    {"varianz", "m_varianz 2 4 4 4 5 5 7 9", "#4"},
    {"varianz_of_coordinates_stays_exact", "m_varianz 5800000.1 5800000.3", "0.01"},
    {"varianz_of_one_number_is_nothing", "m_varianz 4", "#0"},
    {"varianz_without_numbers_is_absent", "m_varianz x", "#-1"},
    {"stdAbw", "m_stdAbw 2 4 4 4 5 5 7 9", "#2"},
    {"power", "m_power 2 10", "#1024"},
    {"power_zero_zero_is_nothing", "m_power 0 0", "#0"},
    {"power_negative_base_fraction_is_nothing", "m_power -8 0.5", "#0"},
    {"power_not_a_number_is_help", "m_power a 2", "#0"},
    {"abs", "m_abs -2.5", "2.5"},
    {"arctan", "m_arctan 1", "0.785398"},
    {"arctan2", "m_arctan2 1 0", "1.570796"},
    {"arctan2_both_zero", "m_arctan2 0 0", "#0"},
    {"round_half_up", "m_round 2.5 0", "#3"},
    {"round_half_away_from_zero", "m_round -2.5 0", "#-3"},
    {"round_two_decimals", "m_round 2.345 2", "2.35"},
    {"round_negative_decimals_is_nothing", "m_round 2.5 -1", "#0"},
    {"round_missing_decimals_is_nothing", "m_round 2.5", "#0"},
    {"fit_down", "m_fit 17 5", "#15"},
    {"fit_mode_plus", "m_fit 17 5 MODE/+", "#20"},
    {"fit_mode_minus", "m_fit 18 5 MODE/-", "#15"},
    {"fit_up", "m_fit 18 5", "#20"},
    {"fit_exact", "m_fit 15 5", "#15"},
    {"fit_step_zero", "m_fit 15 0", "#0"},
    {"fit_missing_step", "m_fit 15", "#0"},
    {"convert_degrees_to_radians", "m_convertUnits GRAD RADIANT 180", "3.141593"},
    {"convert_gon_to_degrees", "m_convertUnits GON DEGREE 100", "#90"},
    {"convert_same_unit", "m_convertUnits grad GRAD 12.5", "12.5"},
    {"convert_unknown_unit_is_absent", "m_convertUnits GRAD MIL 1", "#-1"},
    {"convert_value_not_a_number", "m_convertUnits GRAD GON x", "#0"},
    {"sqrt", "m_sqrt 2", "1.414214"},
    {"sqrt_negative_is_NaN", "m_sqrt -1", "NaN"},
    {"sqrt_two_arguments_is_help", "m_sqrt 1 2", "#0"},
    {"ln", "m_ln 1", "0.000000"},
    {"ln_of_zero_is_NaN", "m_ln 0", "NaN"},
    {"sin", "m_sin 0", "0.000000"},
    {"cos", "m_cos 0", "1.000000"},
    {"sin_not_a_number_is_nothing", "m_sin x", "#0"},
    {"lone_minus_is_no_number", "m_max - 3", "#3"},
};
// The prefix becomes part of the test names, as in Maths/FunctionCalls.AnswerWhatTheyShould/max,
// so one table or row can be picked with a filter. In the rows above, m_fit goes to the nearest
// multiple, 17 to 15 and 18 to 20 for step 5, unless MODE forces a direction.
INSTANTIATE_TEST_SUITE_P(Maths, FunctionCalls, ::testing::ValuesIn(kMaths), caseName);

// m_eq compares texts unless /NUM is given, while m_lt compares numbers: as texts, "10" would
// stand before "2". Words that are no integers are left out of m_and and m_or, so "1 x 0" is false
// because of the 0. The bit functions also read hex: 0x0F with 0x30 gives 0x3F, which is 63.
// Datum2Float packs a date as year.MMDD, so 5.3.24, read day first, becomes 2024.0305 with two
// more zeros. Of the short years, 24 lands in 2000 and 98 in 1900.
const CallCase kLogic[] = {
    {"eq_all_equal", "m_eq a a a", "#1"},
    {"eq_case_matters", "m_eq a A", "#0"},
    {"eq_texts", "m_eq 1 1.0", "#0"},
    {"eq_numbers", "m_eq 1 1.0 /NUM", "#1"},
    {"eq_nothing_to_compare", "m_eq a", "#1"},
    {"ne_none_equal", "m_ne 1 2 3", "#1"},
    {"ne_one_equal", "m_ne 1 2 1", "#0"},
    {"lt_numbers_not_texts", "m_lt 2 10", "#1"},
    {"lt_not_a_number", "m_lt a 1", "#0"},
    {"le", "m_le 2 2", "#1"},
    {"gt", "m_gt 2 10", "#0"},
    {"ge", "m_ge 10.5 10", "#1"},
    {"and_skips_non_integers", "m_and 1 x 0", "#0"},
    {"and_true", "m_and 1 2 3", "#1"},
    {"or_of_words_is_false", "m_or x y", "#0"},
    {"or_true", "m_or 0 0 7", "#1"},
    {"not", "m_not 0", "#1"},
    {"xor", "m_xor 1 0", "#1"},
    {"xor_both", "m_xor 1 1", "#0"},
    {"bitor_hex", "m_bitor 0x0F 0x30", "#63"},
    {"bitand", "m_bitand 12 10", "#8"},
    {"bitxor", "m_bitxor 6 3", "#5"},
    {"nextfree_gap", "m_nextfreenumber 1 2 4", "#3"},
    {"nextfree_end", "m_nextfreenumber 1 2 3", "#4"},
    {"nextfree_none", "m_nextfreenumber x", "#1"},
    {"unused", "m_unused 10 10 11", "#12"},
    {"unused_nothing", "m_unused", "#0"},
    {"rand_all_excluded", "m_rand 1 6 NOT/1-6", "#0"},
    {"rand_equal_bounds", "m_rand 5 5", "#0"},
    {"rand_bounds_too_large", "m_rand 1 100001", "#0"},
    {"date_short_year", "Datum2Float 5.3.24", "2024.030500"},
    {"date_month_name", "Datum2Float 15-dez-1999", "1999.121500"},
    {"date_umlaut_month", "Datum2Float 1.M\xC3\xA4rz.2001", "2001.030100"},
    {"date_full", "Datum2Float 31.12.1999", "1999.123100"},
    {"date_iso_reads_year_first", "Datum2Float 2024-03-15", "2024.031500"},
    {"date_year_only", "Datum2Float 98", "1998.000000"},
    {"date_unknown_month", "Datum2Float 1.xyz.2000", "#-1"},
    {"date_wildcard", "Datum2Float 1.*.2000", "#-1"},
    {"date_too_many_parts", "Datum2Float 1.2.3.4", "#-1"},
    {"date_missing", "Datum2Float", "#-1"},
};
INSTANTIATE_TEST_SUITE_P(Logic, FunctionCalls, ::testing::ValuesIn(kLogic), caseName);

// Four values remain after 2 and 4 are excluded. With even draws the chance that one of them never
// comes up in 400 tries is about 4 times 0.75 to the power 400, so the size check at the end does
// not fail by chance. It also proves that both bounds can be drawn.
TEST(Random, DrawsStayInTheirRangeAndAvoidTheList) {
    std::set<std::string> seen;
    for (int i = 0; i < 400; ++i) {
        std::string v = call("m_rand 1 6 NOT/2,4");
        ASSERT_TRUE(v == "#1" || v == "#3" || v == "#5" || v == "#6") << v;
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 4u);
}

TEST(Random, TextsUseTheirAlphabet) {
    std::string t = call("m_rand string length/8 mode/2");
    ASSERT_EQ(t.size(), 8u);
    for (char c : t) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << t;
    // The longer string makes it very unlikely that a digit wrongly let into the alphabet stays
    // unseen.
    std::string letters = call("m_rand string length/200 mode/1");
    ASSERT_EQ(letters.size(), 200u);
    for (char c : letters) EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(c))) << letters;
    // Without a mode the alphabet reaches beyond letters and digits, but has no double quote. The
    // length matters for the last check: among some 94 equally likely characters, a given one is
    // missing from 2000 draws less than once in a billion runs.
    std::string all = call("m_rand string length/2000 seedtime");
    EXPECT_EQ(all.find('"'), std::string::npos);
    // The last character of the alphabet is drawn like every other.
    EXPECT_NE(all.find('~'), std::string::npos);
}

// Lengths and positions count characters, not UTF-8 bytes: in "\xC3\xA4" "bc" the c is at 2,
// though it is the fourth byte. Positions start at 0. Case folding differs between functions:
// s_upcase leaves the umlaut alone, while s_icompare and s_stristr treat both cases as equal. With
// two texts s_compare gives an order, with more only whether they differ. Character codes follow
// code page 1252, so 128 is the euro sign. Literals are split where a letter after a hex escape
// would be read as part of it.
const CallCase kTexts[] = {
    {"isalpha", "s_isalpha abc", "#1"},
    {"isalpha_digit", "s_isalpha 1bc", "#0"},
    {"isalpha_umlaut_is_no_letter", "s_isalpha \xC3\xA4x", "#0"},
    {"isalpha_none", "s_isalpha", "#0"},
    {"hasalpha", "s_hasalpha 12a", "#1"},
    {"isdigit", "s_isdigit 7x", "#1"},
    {"upcase", "s_upcase abc\xC3\xA4", "ABC\xC3\xA4"},
    {"upcase_none", "s_upcase", "#0"},
    {"locase", "s_locase ABC", "abc"},
    {"concat", "s_concat a b c", "abc"},
    {"concatComma", "s_concatComma a b", "a,b"},
    {"concatComma_none", "s_concatComma", ""},
    {"concatNewLine_ignoreempty", "s_concatNewLine a \"\" b /IGNOREEMPTY", "a\nb"},
    {"concat2_keeps_empty", "s_concat2 - a \"\" b", "a--b"},
    {"concat2_ignoreempty", "s_concat2 - a \"\" b /IGNOREEMPTY", "a-b"},
    {"concat2_value_like_a_switch_stays", "s_concat2 - ign b", "ign-b"},
    {"concat2_none", "s_concat2", "#0"},
    {"strlen_counts_characters", "s_strlen Stra\xC3\x9F" "e", "#6"},
    {"strlen_none", "s_strlen", "#0"},
    {"copy_whole", "s_copy abc", "abc"},
    {"copy_from_end", "s_copy abc 3", ""},
    {"copy_beyond", "s_copy abc 7", ""},
    {"copy_negative_length", "s_copy abc 1 -2", ""},
    {"copy_middle", "s_copy abcdef 2 2", "cd"},
    {"copy_umlauts_by_character", "s_copy \xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F 1 2", "\xC3\xB6\xC3\xBC"},
    {"copy_negative_position", "s_copy abc -1 2", "ab"},
    {"copy_too_many", "s_copy a 1 2 3", "#0"},
    {"compare_less", "s_compare a b", "#-1"},
    {"compare_greater", "s_compare b a", "#1"},
    {"compare_equal", "s_compare a a", "#0"},
    {"compare_many", "s_compare a a a b", "#1"},
    {"compare_many_equal", "s_compare a a a", "#0"},
    {"icompare", "s_icompare \xC3\x84rger \xC3\xA4RGER", "#0"},
    {"match_wildcard", "s_match a*c abbc", "#1"},
    {"match_no", "s_match a*c abd", "#0"},
    {"match_regex", "s_match ^a.c$ abc REGEX", "#1"},
    {"match_help", "s_match a", "#0"},
    {"dez2hex", "s_dez2hex 255", "ff"},
    {"hex2dez", "s_hex2dez ff", "255"},
    {"hex2dez_32_bit", "s_hex2dez ffffffff", "-1"},
    {"hex2dez_none", "s_hex2dez zz", "0"},
    {"dez2chr_latin", "s_dez2chr 228", "\xC3\xA4"},
    {"dez2chr_1252", "s_dez2chr 128", "\xE2\x82\xAC"},
    {"dez2chr_none", "s_dez2chr", ""},
    {"chr2dez_umlaut", "s_chr2dez \xC3\xA4rger", "228"},
    {"chr2dez_euro", "s_chr2dez \xE2\x82\xAC", "128"},
    {"chr2dez_ascii", "s_chr2dez a", "97"},
    {"chrcnt", "s_chrcnt abaca a", "#3"},
    {"chrcnt_umlaut", "s_chrcnt \xC3\xA4x\xC3\xA4 \xC3\xA4", "#2"},
    {"chrcnt_few", "s_chrcnt abc", "#-1"},
    {"strchr_empty_is_length", "s_strchr abc \"\"", "#3"},
    {"strchr_absent", "s_strchr abc z", "#-1"},
    {"strchr_after_umlaut", "s_strchr \xC3\xA4" "bc c", "#2"},
    {"strrchr", "s_strrchr abcabc b", "#4"},
    {"strstr", "s_strstr abcdef cd", "#2"},
    {"strstr_empty", "s_strstr abc \"\"", "#0"},
    {"strstr_absent", "s_strstr abc x", "#-1"},
    {"stristr", "s_stristr Gro\xC3\x9F" "E\xC3\x84RGER \xC3\xA4rg", "#5"},
    {"isvalidnumber", "s_isvalidnumber \" 1.5e3\"", "#1"},
    {"isvalidnumber_trailing_blank", "s_isvalidnumber \"1.5 \"", "#0"},
    {"isvalidnumber_two", "s_isvalidnumber 1 2", "#0"},
    {"strip_both", "s_stripBlanks \"  x  \"", "x"},
    {"strip_left", "s_stripBlanks left \"  x  \"", "x  "},
    {"strip_right_tabs", "s_stripBlanks right \"\tx\t \"", "\tx"},
    {"strip_left_alone", "s_stripBlanks left", "#-1"},
    {"strip_none", "s_stripBlanks", "#-1"},
    {"trimName_right", "s_trimName abcdefghij R 5", "\xE2\x80\xA6ghij"},
    {"trimName_middle", "s_trimName abcdefghij M 5", "ab\xE2\x80\xA6ij"},
    {"trimName_short_enough", "s_trimName abc L 5", "abc"},
    {"trimName_few", "s_trimName abc L", "#0"},
    {"noUnicode1", "s_convertNoUnicodeIfPossible1 \xE2\x80\x9E" "a\xE2\x80\x9C\xE2\x80\x93\xC3\xA4", "\"a\"-\xC3\xA4"},
    {"noUnicode2", "s_convertNoUnicodeIfPossible2 \xCE\xB1\xE2\x82\xAC", "?\xE2\x82\xAC"},
};
// In the rows above, an empty search text is found at the end by s_strchr, giving 3 for abc, but
// at the start by s_strstr, giving 0. The width of s_trimName includes the ellipsis: for 5, R
// leaves one plus four characters and M two on either side.
INSTANTIATE_TEST_SUITE_P(Texts, FunctionCalls, ::testing::ValuesIn(kTexts), caseName);

// A refused or unsupported placeholder yields nothing while the text around it stays, and it uses
// up no value: in <%d|%s> the 7 goes to %s. A placeholder without a value is empty too. "last" in
// s_replace takes the last position where the text fits: in aaa the final aa is replaced, leaving
// "ba". LEN in s_trim is a goal, not a guarantee, since a text without vowels keeps its full
// length.
const CallCase kFormats[] = {
    {"replace_last", "s_replace aaa aa b last", "ba"},
    {"replace_nth", "s_replace a,b,a a x 2", "a,b,x"},
    {"replace_last_absent", "s_replace abc z y last", "abc"},
    {"replace_all", "s_replace \xC3\xA4-\xC3\xA4 \xC3\xA4 ae", "ae-ae"},
    {"replace_nth_beyond", "s_replace abab ab x 3", "abab"},
    {"replace_bad_count", "s_replace abc a b 0", "#-1"},
    {"replace_few", "s_replace abc a", "#-1"},
    {"replace_empty_old", "s_replace abc \"\" x", "#-1"},
    {"replace_empty_text", "s_replace \"\" a x", ""},
    {"printf_missing_value", "s_printf %s-%s a", "a-"},
    {"printf_only_format", "s_printf 100%%%%", "100%%"},
    {"printf_percent", "s_printf 100%%%% x", "100%"},
    {"printf_float", "s_printf [%8.2f] 3.14159", "[    3.14]"},
    {"printf_star_refused", "s_printf [%*f] 3", "[]"},
    {"printf_n_refused", "s_printf [%nf] 3", "[]"},
    {"printf_huge_precision_refused", "s_printf <%.9999f> 1", "<>"},
    {"printf_d_gives_nothing", "s_printf <%d|%s> 7", "<|7>"},
    {"trim_example", "s_trim Hauptstrasse_Nord LEN/10", "Ha_Nord"},
    {"trim_short_enough", "s_trim kurz LEN/10", "kurz"},
    {"trim_no_vowels", "s_trim xbcdfghjklmnp LEN/3", "xbcdfghjklmnp"},
    {"trim_separator", "s_trim Hauptstrasse-Nord LEN/10 SEP/-", "Ha-Nord"},
    {"trim_none", "s_trim", "#0"},
    {"uniformDate_number", "s_uniformDate 15.03.2024", "2024.0315"},
    {"uniformDate_format", "s_uniformDate 15.03.2024 /DATE", "15-Mar-2024"},
    {"uniformDate_own_format", "s_uniformDate 2024-03-15 /DATE FORMAT/%Y%m%d", "20240315"},
    {"uniformDate_two_without_choice", "s_uniformDate 1.1.2020 2.2.2021", "#0"},
    {"uniformDate_newest", "s_uniformDate 1.1.2020 2.2.2021 3.3.2019 /newest", "2021.0202"},
    {"uniformDate_oldest", "s_uniformDate 1.1.2020 2.2.2021 3.3.2019 /oldest", "2019.0303"},
    {"uniformDate_both_choices", "s_uniformDate 1.1.2020 /newest /oldest", "#0"},
    {"uniformDate_no_such_day", "s_uniformDate 30.02.2023", "#0"},
    {"uniformDate_leap_day", "s_uniformDate 29.02.2024", "2024.0229"},
};
// In the rows above, s_uniformDate writes four decimals where Datum2Float writes six. Several
// dates need exactly one of /newest and /oldest, and a day the calendar lacks, such as 30
// February, is refused with #0.
INSTANTIATE_TEST_SUITE_P(Formats, FunctionCalls, ::testing::ValuesIn(kFormats), caseName);

// s_isInCommaList answers the position of the item counted in characters from 1, or #0 if it is
// absent: b in a,b,c is at 3. Only whole items count, and case is ignored. Switches of s_sort are
// known only in their fixed order, so /NOCASE after /UNIQ is sorted as a value. m_sort puts words
// before numbers, and its /UNIQ compares texts, so 1 and 1.0 both stay. s_uniq drops only repeated
// neighbours unless UNSORTED is given.
const CallCase kLists[] = {
    {"inCommaList_middle", "s_isInCommaList b a,b,c", "#3"},
    {"inCommaList_end_case", "s_isInCommaList B a,b", "#3"},
    {"inCommaList_part_of_item", "s_isInCommaList b a,bb,c", "#0"},
    {"inCommaList_one_item", "s_isInCommaList a a", "#1"},
    {"inCommaList_after_umlaut", "s_isInCommaList x \xC3\xA4,x,y", "#3"},
    {"inCommaList_few", "s_isInCommaList a", "#1"},
    {"remove_middle", "s_removeFromCommaList b a,b,c", "a,c"},
    {"remove_whole", "s_removeFromCommaList a a", ""},
    {"remove_absent", "s_removeFromCommaList x a,b", "a,b"},
    {"remove_first_only", "s_removeFromCommaList a a,b,a", "b,a"},
    {"remove_end", "s_removeFromCommaList c a,b,c", "a,b"},
    {"strtok", "s_strtok a;b \";\"", "a\nb\n"},
    {"strtok_few", "s_strtok a", "#-1"},
    {"resort", "s_resortParameter 2,1 x y", "y\nx"},
    {"resort_beyond", "s_resortParameter 1-5 x y", "x\ny"},
    {"resort_repeats", "s_resortParameter 3,1-2 a b c", "c\na\nb"},
    {"resort_few", "s_resortParameter 1", "#0"},
    {"splitargs", "s_splitargs \"a b\" c", "a\nb\nc"},
    {"splitargs_empty_first", "s_splitargs \"\" c", "\nc"},
    {"sort_nocase_after_uniq_is_a_value", "s_sort /UNIQ /NOCASE b a", "/NOCASE\na\nb"},
    {"sort_all_switches", "s_sort /NOCASE /UNIQ /REVERSE b A a B", "B\na"},
    {"sort_plain", "s_sort b c a", "a\nb\nc"},
    {"sort_none", "s_sort", "#0"},
    {"msort_numbers", "m_sort 10 9 abc", "abc\n9\n10"},
    {"msort_uniq_by_text", "m_sort /UNIQ 1 1 1.0 2", "1\n1.0\n2"},
    {"msort_none", "m_sort", "#0"},
    {"uniq_neighbours_only", "s_uniq a b a", "a\nb\na"},
    {"uniq_unsorted", "s_uniq UNSORTED a b a", "a\nb"},
    {"uniq_count", "s_uniq COUNT a a b", "\"a\" 2\n\"b\" 1"},
    {"uniq_count_noquote", "s_uniq COUNT NOQUOTE a a b", "a 2\nb 1"},
    {"uniqi", "s_uniqi A a b", "A\nb"},
    {"uniqi_unsorted", "s_uniqi UNSORTED b A a B", "b\nA"},
    {"uniq_none", "s_uniq", "#0"},
};
// s_strtok in the table above ends every token with a line end, the last one included; s_splitargs
// only separates them. Code that compares the two lists must allow for that.
INSTANTIATE_TEST_SUITE_P(Lists, FunctionCalls, ::testing::ValuesIn(kLists), caseName);

// The arguments are the key column, then pairs of a command and the column it collects, then /data
// and the rows. For the key a the column values 1 and 2 are passed to m_add, giving "a 3". Extra
// words in the quoted command go along: 0.5 and 0.333 with RESOLUTION/2 give 0.83. A group whose
// rows lack the column produces no output, whereas a malformed call answers #-1.
const CallCase kGroups[] = {
    {"group_sum", "s_group 1 m_add 2 /data \"a 1\" \"b 5\" \"a 2\"", "a 3\nb 5"},
    {"group_two_aggregates", "s_group 1 m_add 2 m_max 3 /data \"x 1 7\" \"x 2 9\"", "x 3 9"},
    {"group_extra_argument", "s_group 1 \"m_add RESOLUTION/2\" 2 /data \"a 0.5\" \"a 0.333\"", "a 0.83"},
    {"group_short_row", "s_group 1 m_add 3 /data \"a 1\"", ""},
    {"group_no_data", "s_group 1 m_add 2", "#-1"},
    {"group_nothing_after_data", "s_group 1 m_add 2 /data", "#-1"},
    {"group_no_aggregate", "s_group 1 /data \"a 1\"", "#-1"},
    {"group_bad_function_name", "s_group 1 \"m_add;x\" 2 /data \"a 1\"", "#-1"},
    {"group_values_never_run", "s_group 1 s_concat 2 /data \"a %%x%%\" \"a m_add(1)\"", "a %%x%%m_add(1)"},
};
INSTANTIATE_TEST_SUITE_P(Groups, FunctionCalls, ::testing::ValuesIn(kGroups), caseName);

// A word that is one call whose result is a list gives the enclosing call, or the command, one argument per
// item; any other result, blanks and quotes in it included, stays one argument.
const CallCase kNestedResults[] = {
    {"list_items_are_arguments_of_a_call", "s_printf(\"%s-%s\" s_splitargs(\"x y\"))", "x-y"},
    {"list_items_are_arguments_of_a_command", "s_printf \"%s-%s\" s_splitargs(\"x y\")", "x-y"},
    {"items_of_rows_keep_their_blanks", "s_concat2 | s_concatNewLine(\"a b\" c)", "a b|c"},
    {"text_with_blanks_is_one_argument", "s_concat2(| s_concat(\"a b\" c) d)", "a bc|d"},
    {"text_with_quotes_is_one_argument", "s_concat2 | s_concat(\"\"\"a b\"\"\") d", "\"a b\"|d"},
    {"final_line_end_ends_the_last_item", "s_concat2 | s_strtok(a;b \";\") c", "a|b|c"},
    {"empty_items_stay", "s_concat2 | s_concatNewLine(a \"\" b)", "a||b"},
    {"leading_empty_item_stays", "s_concat2 | s_splitargs(\"\" x)", "|x"},
    {"empty_result_is_one_empty_argument", "s_concat2 | a s_concat(\"\") b", "a||b"},
    {"numbers_of_a_list_add_up", "m_add(s_strtok(1;2;3 \";\"))", "#6"},
    {"first_item_of_a_split_number", "s_getOneArg( 1 s_strtok(12.5 .))", "12"},
    {"lines_keep_their_quoted_values", "s_concat2 | s_uniq(s_sort(s_blockList(b \"a c\" b)))", "\"a c\"|\"b\""},
    {"a_call_glued_to_text_stays_one_word", "s_concat2 | x s_sort(b a)y", "x|a\nby"},
    {"a_quoted_call_is_text", "s_concat2 | \"s_sort(b a)\" c", "s_sort(b a)|c"},
    {"a_switch_value_stays_one_word", "s_concat2 | VALUE/s_sort(b a) c", "VALUE/a\nb|c"},
};
// The rows above separate the arguments with a bar to show where each one ends. A line end closing
// the last item adds no empty item, but empty lines before or between items do count. Splitting
// needs the call to be the whole word: glued to other text, behind VALUE/ or in quotes, it stays
// one argument.
INSTANTIATE_TEST_SUITE_P(NestedResults, FunctionCalls, ::testing::ValuesIn(kNestedResults), caseName);

TEST(TableJoin, LeftAndInnerJoins) {
    // The first column is the key and case matters, so "K q" joins nothing. Both matches for k are
    // appended to the same row. The left join keeps the unmatched "m w", which the inner join
    // drops.
    run("Declare tj1 tj2 tj3 tjE\nValue tj1 \"k x\" \"m w\"\nValue tj2 \"k y\" \"k z\" \"K q\"");
    EXPECT_EQ(call("TableJoin left tj3 tj1 tj2"), "#0");
    EXPECT_EQ(call("Value tj3"), "k x y z\nm w");
    EXPECT_EQ(call("TableJoin inner tj3 tj1 tj2"), "#0");
    EXPECT_EQ(call("Value tj3"), "k x y z");
    // An empty table leaves the target as it was.
    EXPECT_EQ(call("TableJoin left tj3 tj1 tjE"), "#0");
    // The rows are still those of the inner join; a left join really carried out would have
    // brought "m w" back.
    EXPECT_EQ(call("Value tj3"), "k x y z");
}

TEST(TableJoin, RefusesWhatItCannotJoin) {
    EXPECT_EQ(call("TableJoin outer a b c"), "#1");
    EXPECT_EQ(call("TableJoin inner a b"), "#1");
    call("TableJoin inner tjMissing1 tjMissing2 tjMissing3");
    // The target comes first, so tjMissing2 is the first source table, and the message has to name
    // it.
    EXPECT_NE(captured().find("tjMissing2"), std::string::npos) << captured();
    EXPECT_EQ(call("TableJoin inner tjMissing1 tjMissing2 tjMissing3"), "#1");
}

TEST(Printf, LongNumbersAreCut) {
    std::string t = call("s_printf %.500f 1");
    // The full text would be 502 characters, "1." and 500 zeros; it is cut to 199. The far larger
    // precision in the format table is refused instead.
    EXPECT_EQ(t.size(), 199u);
    EXPECT_EQ(t.substr(0, 4), "1.00");
}

TEST(Show, PrintsTheValueToo) {
    EXPECT_EQ(call("m_add 1 2 SHOW"), "#3");
    // The printed form keeps six decimals although the result is the number 3. captured() holds
    // the output of the latest call only, as the second check shows, so it must be read before the
    // next one.
    EXPECT_EQ(captured(), "3.000000\n");
    EXPECT_EQ(call("m_lt 1 2 SHOW"), "#1");
    EXPECT_EQ(captured(), "TRUE\n");
}

TEST(Messages, DivisionByZeroIsTold) {
    EXPECT_EQ(call("m_div 1 0"), "#0");
    // The answer #0 alone could also be a quotient of zero, so the message is what tells the two
    // apart.
    EXPECT_NE(captured().find("0"), std::string::npos);
    EXPECT_FALSE(captured().empty());
}
} // namespace

namespace {
// Scripts that use the functions together: lists held in variables arrive as one argument and are taken apart;
// a list that a call gives is one argument per item.
TEST(FunctionScripts, ListsFromVariables) {
    // s_sort and s_uniq take the list in a variable apart, but the sorted list in %fs% is still
    // printed as one argument with line ends inside.
    std::string out = run(
        "Declare fl fs fu fg\nValue fl b a c a\nValue fs s_sort(%fl%)\nNoOperationOutput %fs%\n"
        "Value fu s_uniq(COUNT NOQUOTE %fs%)\nNoOperationOutput %fu%\n"
        "Value fg \"a 1\" \"b 5\" \"a 2\"\nNoOperationOutput s_group(1 m_add 2 /data %fg%)\n"
        "NoOperationOutput m_sort(/UNIQ %fl% 10 9)");
    // In the last line m_sort keeps %fl% as one text, so its items stay in the order b, a, c, a,
    // and /UNIQ does not remove the second a. The text goes before 9 and 10, and the result is
    // then split into six arguments.
    EXPECT_EQ(out, "KommandoParameter: \"a\na\nb\nc\"\nKommandoParameter: \"a 2\nb 1\nc 1\"\n"
                   "KommandoParameter: \"a 3\", \"b 5\"\n"
                   "KommandoParameter: \"b\", \"a\", \"c\", \"a\", \"9\", \"10\"\n");
}

// Value as a function reads a variable inside an expression (a list gives its items), and sets one.
TEST(FunctionScripts, ValueAsAFunction) {
    // Value(fw) gives two arguments where %fw% gives one with a line end inside. A name that was
    // never declared still gives an empty argument, so the positions of the others do not shift.
    // In the last line a and b count as 0 in m_add, which leaves 2.
    std::string out = run(
        "Declare fv fw\nValue fv \"Plan A\"\n"
        "NoOperationOutput Value(fv) s_concat(Value(fv) !) Value(fvFehlt)\n"
        "Value fw a b\nNoOperationOutput Value(fw) %fw%\n"
        "Value(fv \"x y\")\nNoOperationOutput %fv% s_printf(\"%s-%s\" Value(fw)) m_add(Value(fw) 2)");
    EXPECT_EQ(out, "KommandoParameter: \"Plan A\", \"Plan A!\", \"\"\n"
                   "KommandoParameter: \"a\", \"b\", \"a\nb\"\n"
                   "KommandoParameter: \"x y\", \"a-b\", \"2\"\n");
    // The web's form of a request: one line that reads or sets, quotes doubled inside.
    EXPECT_EQ(call("Value(\"fv\")"), "x y");
    // Within quotes a doubled quote stands for one, so the stored text is ein "Wort". Setting
    // answers a status, reading the text itself.
    EXPECT_EQ(call("Value(\"fv\" \"ein \"\"Wort\"\"\")"), "#0");
    EXPECT_EQ(call("Value(\"fv\")"), "ein \"Wort\"");
    EXPECT_EQ(call("Value(\"fvFehlt\")"), "");
}

// A line that is one command written as a call runs that command with the call's arguments (the web runs
// "MakeDialogBox("3")" so); a name that is no command, or a call followed by more words, stays an unknown
// command.
TEST(FunctionScripts, ACommandWrittenAsACallRunsWithItsArguments) {
    // The nested calls are resolved first: s_concat gives the one argument xy, s_splitargs the two
    // arguments d and e, five in all.
    EXPECT_EQ(call("NoOperationOutput(a \"b c\" s_concat(x y) s_splitargs(\"d e\"))"), "#0");
    EXPECT_EQ(captured(), "KommandoParameter: \"a\", \"b c\", \"xy\", \"d\", \"e\"\n");
    EXPECT_EQ(call("KeinBefehlDa(a)"), "#1");
    // The message repeats the word with its parentheses, not just the name before them.
    EXPECT_NE(captured().find("KeinBefehlDa(a)"), std::string::npos) << captured();
    EXPECT_EQ(call("NoOperationOutput(a) b"), "#1") << "not one call: the word is the command as written";
    EXPECT_NE(captured().find("NoOperationOutput(a)"), std::string::npos) << captured();
}

TEST(FunctionScripts, TextAndMathsTogether) {
    // Each value builds on the one before: the replaced text has 14 characters, doubled that is
    // 28, and a third of it is printed as 4.667 padded to a width of 8. Since 14 is greater than
    // 10, the c_if block runs and prints the second line.
    std::string out = run(
        "Declare ft fn\nValue ft s_replace(\"Gro\xC3\x9F" "e Stra\xC3\x9F" "e\" \xC3\x9F ss)\n"
        "Value fn s_strlen(%ft%)\nNoOperationOutput %ft% %fn% m_mul(%fn% 2) s_printf(%%8.3f m_div(%fn% 3))\n"
        "c_if \"m_gt %fn% 10\"\nNoOperationOutput lang\nc_endIf");
    EXPECT_EQ(out, "KommandoParameter: \"Grosse Strasse\", \"14\", \"28\", \"   4.667\"\nKommandoParameter: \"lang\"\n");
}
} // namespace
