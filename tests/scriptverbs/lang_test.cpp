// The command language run through a session: small scripts and their console output.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "session.h"

using namespace langtest;

namespace {
::testing::Environment* const g_session = ::testing::AddGlobalTestEnvironment(new Session);

// The line NoOperationOutput prints for its arguments.
std::string O(std::initializer_list<const char*> args) {
    // Assembles the text argument by argument: O({"ja", "nein"}) gives the prefix, then "ja",
    // "nein", each in double quotes, then a newline. Nothing inside an argument is escaped, so
    // O({"a\nb"}) stands for one argument that spreads over two console lines. An empty list would
    // give just the prefix and the newline.
    std::string s = "KommandoParameter: ";
    bool first = true;
    for (const char* a : args) {
        if (!first) s += ", ";
        first = false;
        // The pointer is turned into a std::string at once, so it must not be null and need only
        // live during the call. That is why callers may pass std::to_string(i).c_str(): the
        // temporary lives to the end of the full expression.
        s += "\"" + std::string(a) + "\"";
    }
    return s + "\n";
}

// One row of the script table: the script is run as a whole and its complete console output, error
// messages included, has to equal the expected text byte for byte.
struct ScriptCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and may hold
    // just ASCII letters, digits and underscores, as googletest demands.
    const char* name;
    std::string script;
    std::string expected;
};

// Has no set-up or clean-up of its own. The session is shared by the whole program, and variables,
// procedures, aliases and the error level outlive a script, so a new case should use names no
// other test uses and undo what would change later ones, as the cases with DeleteAlias and
// c_resetErrorLevel do.
class Scripts : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(Scripts, PrintWhatTheyShould) {
    const ScriptCase& c = GetParam();
    // The script is attached to the failure message because the test name alone does not show
    // which lines produced the output.
    EXPECT_EQ(run(c.script), c.expected) << c.script;
}

// Rows are grouped by topic, and the expected side is the sum of O() lines and literal messages in
// the order they are printed. Some rows need tracing. In while_counts_with_the_error_level,
// s_getOneArg(c_getErrorLevel() 2 3 4 5) uses the level as a position: level 1 picks 2, level 2
// picks 3, level 3 picks 4. At 4 the condition c_notErrorLevel 4 fails, so 1, 2 and 3 are printed
// and 4 is not.
const ScriptCase kScripts[] = {
    // Blocks and variables.
    {"innermost_wins_then_outer_again",
     "Declare bx\nValue bx outer\nBegin\nDeclare bx\nValue bx inner\nNoOperationOutput %bx%\nEnd\nNoOperationOutput %bx%",
     O({"inner"}) + O({"outer"})},
    {"value_joins_words_with_newlines", "Declare vj\nValue vj a b\nNoOperationOutput %vj%", O({"a\nb"})},
    {"value_switch_takes_only_its_text", "Declare vs\nValue vs VALUE/a b\nNoOperationOutput %vs%", O({"a"})},
    {"value_by_name_switch", "Declare vn\nValue NAME/vn c d\nNoOperationOutput %vn%", O({"c\nd"})},
    {"value_data_switch", "Declare vd\nValue vd /DATA x y\nNoOperationOutput %vd%", O({"x\ny"})},
    {"bare_word_data_is_a_value", "Declare vw\nValue vw data\nNoOperationOutput %vw%", O({"data"})},
    {"precision", "Declare vp pr\nValue vp 3.14159\nExec RETURNADRESS/pr \"Value vp PRECISION/2\"\nNoOperationOutput %pr%",
     O({"3.14"})},
    {"append_to_empty_and_to_value",
     "Declare ap aq\nAppend ap , a b\nValue aq z\nAppend aq , a b\nNoOperationOutput %ap% %aq%", O({"a,b", "z,a,b"})},
    {"path_reads_through_a_value",
     "Declare pa obj7.b\nValue pa obj7\nValue obj7.b tief\nNoOperationOutput %pa->b%", O({"tief"})},
    {"end_at_base_changes_nothing", "Declare eb\nValue eb bleibt\nEnd\nEnd\nNoOperationOutput %eb%", O({"bleibt"})},
    {"declare_in_block_of_another_variable",
     "Declare ib\nBegin\nDeclare INBLOCK/ib neu\nEnd\nValue neu da\nNoOperationOutput %neu%", O({"da"})},
    {"declare_keeps_an_existing_value", "Declare dk\nValue dk eins\nDeclare dk\nNoOperationOutput %dk%", O({"eins"})},
    {"unknown_variable_reads_empty_and_stays_literal",
     "Exec RETURNADRESS/nirgends \"Value nirgends\"\nNoOperationOutput %nirgends%",
     "Variable nirgends nicht gefunden.\n" + O({"%nirgends%"})},

    // Expressions in arguments.
    {"function_calls_nest_innermost_first", "NoOperationOutput s_getOneArg(2 a s_getOneArg(1 b c) d)", O({"b"})},
    {"call_arguments_keep_their_blanks_in_quotes", "NoOperationOutput s_getOneArg(1 \"x y\" z)", O({"x y"})},
    {"conditional_expression", "Declare ce\nValue ce 1\nNoOperationOutput %?(%ce%)?(ja):(nein)% %?(0)?(ja):(nein)%",
     O({"ja", "nein"})},
    {"percent_and_quoted_text_stay_literal", "Declare ql\nValue ql wert\nNoOperationOutput 100%% \"%ql%\" %ql%",
     O({"100%", "%ql%", "wert"})},
    {"a_value_is_never_evaluated_again",
     "Declare ev\nValue ev \"VALUE/s_getOneArg(1 boom)\"\nNoOperationOutput %ev%", O({"s_getOneArg(1 boom)"})},

    // Conditions.
    {"if_then_else", "c_if \"Option 1 1\"\nNoOperationOutput dann\nc_else\nNoOperationOutput sonst\nc_endIf",
     O({"dann"})},
    // A condition written as one function call decides by the call's result (the generated texts use
    // "s_isValidCommand(Name)"); it is no command name of its own.
    {"if_on_a_function_call_form",
     "c_if \"s_isValidCommand(NoOperationOutput)\"\nNoOperationOutput da\nc_endIf\n"
     "c_if \"s_isValidCommand( gibtsnicht )\"\nNoOperationOutput falsch\nc_else\nNoOperationOutput fehlt\nc_endIf\n"
     "c_if \"m_gt(2 3)\"\nNoOperationOutput falsch\nc_else\nNoOperationOutput kleiner\nc_endIf",
     O({"da"}) + O({"fehlt"}) + O({"kleiner"})},
    {"if_on_text_abc_runs_else", "c_if \"Option 1 abc\"\nNoOperationOutput dann\nc_else\nNoOperationOutput sonst\nc_endIf",
     O({"sonst"})},
    {"nested_if_is_captured_whole",
     "c_if \"Option 1 1\"\nc_if \"Option 0 1 0\"\nNoOperationOutput a\nc_else\nNoOperationOutput b\nc_endIf\n"
     "NoOperationOutput c\nc_else\nNoOperationOutput d\nc_endIf",
     O({"b"}) + O({"c"})},
    {"keyword_after_esc_blanks_and_prefix",
     "c_if \"Option 1 1\"\nNoOperationOutput ja\n\033  s.c_else\nNoOperationOutput nein\n\033 c_endIf", O({"ja"})},
    {"switch_runs_only_its_case",
     "c_switch b\nc_case \"a\"\nNoOperationOutput A\nc_break\nc_case \"b\"\nNoOperationOutput B\nc_break\n"
     "default\nNoOperationOutput D\nc_endSwitch",
     O({"B"})},
    {"switch_default",
     "c_switch z\nc_case \"a\"\nNoOperationOutput A\nc_break\ndefault\nNoOperationOutput D\nc_endSwitch", O({"D"})},
    {"switch_inside_switch",
     "c_switch a\nc_case \"a\"\nc_switch q\nc_case \"q\"\nNoOperationOutput Q\nc_break\nc_endSwitch\nc_break\n"
     "c_case \"b\"\nNoOperationOutput B\nc_endSwitch",
     O({"Q"})},

    // Loops.
    {"for_with_fractional_step", "Declare fi\nc_for fi = 1 to 2 step 0.5 do\nNoOperationOutput %fi%\nc_endFor",
     O({"1"}) + O({"1.5"}) + O({"2"})},
    {"for_downto", "Declare fd\nc_for fd = 3 downto 1 do\nNoOperationOutput %fd%\nc_endFor", O({"3"}) + O({"2"}) + O({"1"})},
    {"for_negative_bounds", "Declare fn\nc_for fn = -2 to 0 do\nNoOperationOutput %fn%\nc_endFor",
     O({"-2"}) + O({"-1"}) + O({"0"})},
    {"for_counts_past_a_million_as_integers",
     "Declare fm\nc_for fm = 999999 to 1000000 do \"NoOperationOutput %fm%\" c_endFor",
     O({"999999"}) + O({"1000000"})},
    // A counting loop's value text is counted up from pass to pass: through carries, from below zero, and
    // afresh after a pass that changed the variable.
    {"for_counts_up_through_carries",
     "DefineProcedure fc1 SILENT\nDeclare fc\nc_for fc = 98 to 101 do\nNoOperationOutput %fc%\nc_endFor\n"
     "c_for fc = 9 to 10 do\nNoOperationOutput %fc%\nc_endFor\nEndProcedure\nfc1",
     O({"98"}) + O({"99"}) + O({"100"}) + O({"101"}) + O({"9"}) + O({"10"})},
    {"for_counts_from_below_zero_and_by_steps",
     "Declare fb\nc_for fb = -1 to 1 do\nNoOperationOutput %fb%\nc_endFor\nc_for fb = 0.5 to 2.5 do\n"
     "NoOperationOutput %fb%\nc_endFor\nc_for fb = 1 to 5 step 2 do\nNoOperationOutput %fb%\nc_endFor",
     O({"-1"}) + O({"0"}) + O({"1"}) + O({"0.5"}) + O({"1.5"}) + O({"2.5"}) + O({"1"}) + O({"3"}) + O({"5"})},
    {"for_one_line_form", "Declare fo\nc_for fo = 1 to 3 do \"NoOperationOutput %fo%\" c_endFor",
     O({"1"}) + O({"2"}) + O({"3"})},
    {"for_step_zero_is_refused", "Declare fz\nc_for fz = 1 to 3 step 0 do \"NoOperationOutput x\" c_endFor",
     "c_for: die Schrittweite muss ungleich 0 sein.\n"},
    {"for_syntax_error_lines_run_on", "c_for x == 1 to 2 do\nNoOperationOutput weiter",
     "c_for: \"=\" erwartet.\n" + O({"weiter"})},
    {"for_without_variable_still_runs", "c_for nv = 1 to 2 do\nNoOperationOutput lauf\nc_endFor",
     O({"lauf"}) + O({"lauf"})},
    {"nested_for",
     "Declare na nb\nc_for na = 1 to 2 do\nc_for nb = 1 to 2 do\nNoOperationOutput %na%%nb%\nc_endFor\nc_endFor",
     O({"11"}) + O({"12"}) + O({"21"}) + O({"22"})},
    // A body's lines are read afresh on every pass: values change between passes and inside one. A quoted
    // condition is evaluated before each pass (unquoted, its words are evaluated once, with the c_while line).
    {"for_body_changes_its_own_variable",
     "Declare fk\nc_for fk = 1 to 2 do\nNoOperationOutput %fk%\nValue fk 10\nNoOperationOutput %fk%\nc_endFor",
     O({"1"}) + O({"10"}) + O({"2"}) + O({"10"})},
    {"procedure_changes_the_variable_of_its_loop_condition",
     "DefineProcedure wc1 SILENT\nDeclare wn\nValue wn 1\nc_while \"m_lt %wn% 4\"\nNoOperationOutput %wn%\n"
     "Value wn m_add(%wn% 1)\nc_endWhile\nNoOperationOutput ende %wn%\nEndProcedure\nwc1",
     O({"1"}) + O({"2"}) + O({"3"}) + O({"ende", "4"})},
    {"loop_in_procedure_with_branches_and_nested_loop",
     "DefineProcedure lb1 SILENT\nDeclare li lj\nc_for li = 1 to 3 do\nc_if \"m_eq %li% 2\"\n"
     "c_for lj = 1 to 2 do\nNoOperationOutput %li%%lj%\nc_endFor\nc_else\nNoOperationOutput %li%\nc_endIf\n"
     "c_endFor\nEndProcedure\nlb1\nlb1",
     O({"1"}) + O({"21"}) + O({"22"}) + O({"3"}) + O({"1"}) + O({"21"}) + O({"22"}) + O({"3"})},
    {"errors_inside_a_loop_body_run_on",
     "Declare le\nc_for le = 1 to 2 do\ngibtsnicht %le%\nNoOperationOutput %le%\nc_endFor\nNoOperationOutput weiter",
     "Unbekannter Befehl: gibtsnicht\n" + O({"1"}) + "Unbekannter Befehl: gibtsnicht\n" + O({"2"}) + O({"weiter"})},
    {"a_command_in_a_body_reads_the_lines_after_it",
     "Declare lr\nc_for lr = 1 to 2 do\nDefineProcedure lr%lr% SILENT\nNoOperationOutput in %lr%\nEndProcedure\n"
     "c_endFor\nlr1\nlr2",
     O({"in", "2"}) + O({"in", "2"})},
    {"body_line_redefined_as_a_procedure_between_passes",
     "Declare lp\nDefineProcedure lpz SILENT\nNoOperationOutput alt\nEndProcedure\nc_for lp = 1 to 2 do\nlpz\n"
     "DefineProcedure lpz SILENT\nNoOperationOutput neu\nEndProcedure\nc_endFor",
     O({"alt"}) + O({"neu"})},
    // Bodies are kept once and run again: what a line does shows in the words of the next line, also in a
    // procedure, where an inner loop and its branches run on the lines of the procedure's body.
    {"kept_body_line_changes_the_next_lines_words",
     "DefineProcedure kv1 SILENT\nDeclare ki kw\nValue kw null\nc_for ki = 1 to 2 do\nNoOperationOutput %kw%\n"
     "Value kw a%ki%\nNoOperationOutput %kw% %ki%\nc_for kw = 7 to 7 do\nNoOperationOutput %kw%\nc_endFor\n"
     "NoOperationOutput %kw%\nc_endFor\nEndProcedure\nkv1\nkv1",
     O({"null"}) + O({"a1", "1"}) + O({"7"}) + O({"7"}) + O({"7"}) + O({"a2", "2"}) + O({"7"}) + O({"7"}) +
         O({"null"}) + O({"a1", "1"}) + O({"7"}) + O({"7"}) + O({"7"}) + O({"a2", "2"}) + O({"7"}) + O({"7"})},
    {"procedure_redefined_inside_its_own_loop",
     "DefineProcedure rs1 SILENT\nDeclare rk\nc_for rk = 1 to 2 do\nNoOperationOutput lauf %rk%\n"
     "c_if \"m_eq %rk% 1\"\nDefineProcedure rs1 SILENT\nNoOperationOutput ersetzt %arg1%\nEndProcedure\nrs1 innen\n"
     "c_endIf\nc_endFor\nEndProcedure\nrs1\nrs1 aussen",
     O({"lauf", "1"}) + O({"ersetzt", "innen"}) + O({"lauf", "2"}) + O({"ersetzt", "aussen"})},
    {"switch_and_its_break_in_nested_loops",
     "DefineProcedure sb1 SILENT\nDeclare sa sb\nc_for sa = 1 to 2 do\nc_for sb = 1 to 2 do\nc_switch %sb%\n"
     "c_case \"1\"\nNoOperationOutput eins %sa%\nc_break\ndefault\nNoOperationOutput sonst %sa%\nc_endSwitch\n"
     "c_break\nc_endFor\nNoOperationOutput aussen %sa%\nc_endFor\nEndProcedure\nsb1",
     O({"eins", "1"}) + "c_break ohne zugehörigen Anfang.\n" + O({"sonst", "1"}) +
         "c_break ohne zugehörigen Anfang.\n" + O({"aussen", "1"}) + O({"eins", "2"}) +
         "c_break ohne zugehörigen Anfang.\n" + O({"sonst", "2"}) + "c_break ohne zugehörigen Anfang.\n" +
         O({"aussen", "2"})},
    {"body_line_run_from_a_variable_holding_a_command",
     "DefineProcedure xv1 SILENT\nDeclare xc xi\nValue xc \"VALUE/NoOperationOutput erst\"\nc_for xi = 1 to 3 do\n"
     "Exec %xc%\nValue xc \"VALUE/NoOperationOutput dann %xi%\"\nc_endFor\nEndProcedure\nxv1",
     O({"erst"}) + O({"dann", "2"}) + O({"dann", "3"})},
    {"alias_made_in_a_body_applies_to_its_next_lines",
     "DefineProcedure al1 SILENT\nDeclare ai\nc_for ai = 1 to 2 do\nNoOperationOutput %ai%\n"
     "Alias NoOperationOutput \"NoOperationOutput neu\"\nc_endFor\nDeleteAlias NoOperationOutput\nEndProcedure\n"
     "al1\nNoOperationOutput danach",
     O({"1"}) + O({"neu", "2"}) + O({"danach"})},
    // A c_if in a kept body keeps its first condition split ahead; a condition of another text runs as well.
    {"kept_condition_whose_text_changes",
     "DefineProcedure kc1 SILENT\nDeclare kci kcv\nValue kcv \"VALUE/m_eq 1 1\"\nc_for kci = 1 to 3 do\n"
     "c_if %kcv%\nNoOperationOutput ja %kci%\nc_else\nNoOperationOutput nein %kci%\nc_endIf\n"
     "Value kcv \"VALUE/m_eq %kci% 2\"\nc_endFor\nEndProcedure\nkc1\nkc1",
     O({"ja", "1"}) + O({"ja", "2"}) + O({"nein", "3"}) + O({"ja", "1"}) + O({"ja", "2"}) + O({"nein", "3"})},
    {"kept_condition_meets_an_alias_made_later",
     "DefineProcedure ka1 SILENT\nDeclare kai\nc_for kai = 1 to 2 do\nc_if \"kaBedingung\"\nNoOperationOutput ja %kai%\n"
     "c_endIf\nAlias kaBedingung \"Option 1 0\"\nc_endFor\nDeleteAlias kaBedingung\nEndProcedure\nka1",
     "Unbekannter Befehl: kaBedingung\n" + O({"ja", "1"})}, // unknown, the condition fails: true
    {"while_counts_with_the_error_level",
     "c_resetErrorLevel\nc_setErrorLevel 1\nc_while c_notErrorLevel 4\nNoOperationOutput c_getErrorLevel()\n"
     "c_setErrorLevel s_getOneArg(c_getErrorLevel() 2 3 4 5)\nc_endWhile\nc_resetErrorLevel",
     O({"1"}) + O({"2"}) + O({"3"})},
    {"repeat_stops_on_empty_text", "c_repeat\nNoOperationOutput einmal\nc_until Option 0 a", O({"einmal"})},
    {"repeat_until_error_level",
     "c_resetErrorLevel\nc_setErrorLevel 1\nc_repeat\nc_setErrorLevel s_getOneArg(c_getErrorLevel() 2 3 4)\n"
     "NoOperationOutput c_getErrorLevel()\nc_until c_errorLevel 3\nc_resetErrorLevel",
     O({"2"}) + O({"3"})},

    // Procedures.
    {"procedure_arguments_and_return_value",
     "DefineProcedure pr1 SILENT\nNoOperationOutput %argc% %arg1% %arg2%\nDeclare ReturnValue\nValue ReturnValue r%arg1%\n"
     "EndProcedure\nDeclare prr\nExec RETURNADRESS/prr \"pr1 5 sechs\"\nNoOperationOutput %prr%",
     O({"2", "5", "sechs"}) + O({"r5"})},
    {"procedure_calls_procedure",
     "DefineProcedure inner1 SILENT\nNoOperationOutput innen %arg1%\nEndProcedure\n"
     "DefineProcedure outer1 SILENT\ninner1 %arg1%%arg1%\nNoOperationOutput aussen %arg1%\nEndProcedure\nouter1 x",
     O({"innen", "xx"}) + O({"aussen", "x"})},
    {"procedure_switch_positions",
     "DefineProcedure sw1 SILENT\nNoOperationOutput s_getSwitch(A) s_getSwitches(A) s_getValueSwitch(K)\nEndProcedure\n"
     "sw1 /A x /A K/7",
     O({"3", "3", "1", "7"})}, // the positions of s_getSwitches are a list: one argument each
    {"procedure_defined_twice_is_replaced",
     "DefineProcedure rp1 SILENT\nNoOperationOutput alt\nEndProcedure\nDefineProcedure rp1\nNoOperationOutput neu\n"
     "EndProcedure\nrp1",
     "Zeilen der Prozedur bis EndProcedure eingeben:\nNoOperationOutput neu\nEndProcedure\nProzedur rp1 ersetzt.\n" +
         O({"neu"})},
    {"procedure_inside_a_branch_runs",
     "DefineProcedure br1 SILENT\nNoOperationOutput zweig\nEndProcedure\nc_if \"Option 1 1\"\nbr1\nc_endIf",
     O({"zweig"})},
    {"procedure_blocks_are_closed_after_a_custom_end_word",
     "Declare cw\nValue cw aussen\nDefineProcedure cw1 ENDE/Fertig SILENT\nDeclare cw\nValue cw innen\n  Fertig\n"
     "cw1\nNoOperationOutput %cw%",
     "Unbekannter Befehl: Fertig\n" + O({"aussen"})},

    // Bad input: clear messages, the session goes on.
    {"unknown_procedure", "gibtsnicht 1 2\nNoOperationOutput weiter", "Unbekannter Befehl: gibtsnicht\n" + O({"weiter"})},
    {"recursion_without_end",
     "DefineProcedure rek SILENT\nrek\nEndProcedure\nrek\nNoOperationOutput weiter",
     "Prozedur rek: Aufruftiefe 200 überschritten (Rekursion ohne Ende?); Aufruf abgebrochen.\n" + O({"weiter"})},
    {"end_procedure_without_procedure", "EndProcedure\nNoOperationOutput weiter",
     "EndProcedure ohne laufende Prozedur.\n" + O({"weiter"})},
    {"stray_end_keyword", "c_endIf\nc_endWhile\nNoOperationOutput weiter",
     "c_endIf ohne zugehörigen Anfang.\nc_endWhile ohne zugehörigen Anfang.\n" + O({"weiter"})},
    {"if_without_end", "c_if \"Option 1 1\"\nNoOperationOutput nie", "c_if: die Eingabe endet vor c_endIf; nichts wurde ausgeführt.\n"},
    {"while_without_end", "c_while Option 1 1\nNoOperationOutput nie",
     "c_while: die Eingabe endet vor c_endWhile; nichts wurde ausgeführt.\n"},
    {"repeat_without_until", "c_repeat\nNoOperationOutput nie", "c_repeat: die Eingabe endet vor c_until.\n"},
    {"define_without_end", "DefineProcedure halb SILENT\nNoOperationOutput nie",
     "halb: die Eingabe endet vor dem Endwort EndProcedure; nichts gespeichert.\n"},
    {"if_without_condition", "c_if\nNoOperationOutput nie\nc_endIf\nNoOperationOutput weiter",
     "c_if ohne Bedingung.\n" + O({"weiter"})},
    {"readme_example",
     "c_resetErrorLevel\nDeclare i summe\nValue summe VALUE/\nDefineProcedure quadrat SILENT\n  Declare ReturnValue\n"
     "  Value ReturnValue %arg1%x%arg1%\nEndProcedure\nc_for i = 1 to 3 do\n  Exec RETURNADRESS/summe \"quadrat %i%\"\n"
     "  c_if \"c_errorLevel 1\"\n    NoOperationOutput Fehler\n  c_else\n    NoOperationOutput %i% %summe%\n  c_endIf\n"
     "c_endFor",
     O({"1", "1x1"}) + O({"2", "2x2"}) + O({"3", "3x3"})},
    {"exec_backslash", "Exec BACKSLASH \"NoOperationOutput a\\b\"", O({"a\\\\b"})},
};

// The generator hands googletest the row's own name instead of a running index, so a single script
// can be picked with a filter on that name.
INSTANTIATE_TEST_SUITE_P(Lang, Scripts, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<ScriptCase>& i) { return std::string(i.param.name); });

// One row of the table for single command lines, where the command's result is compared and not
// its console output.
struct CallCase {
    const char* line;
    const char* expected;  // a text, or "#n" for a number
};

class Calls : public ::testing::TestWithParam<CallCase> {};

// A result that is a number and one that is a text differ by the leading "#", so a command that
// answers the text "0" where the number 0 is due fails here.
TEST_P(Calls, AnswerWhatTheyShould) { EXPECT_EQ(call(GetParam().line), GetParam().expected) << GetParam().line; }

// Neighbouring rows pin down differences that are easy to lose. Past the last argument s_getOneArg
// answers the number 0 but s_getOneArg2 an empty text, while position 0 gives the number 0 for
// s_getOneArg2 as well. A negative count in s_limitArgs keeps arguments from the end: -2 with a b
// c leaves b and c, whereas 2 leaves a and b. Several arguments in one result are separated by
// newlines.
const CallCase kCalls[] = {
    {"s_getOneArg 2 a b c", "b"},
    {"s_getOneArg 5 a b", "#0"},
    {"s_getOneArg2 5 a b", ""},
    {"s_getOneArg2 0 a b", "#0"},
    {"s_getOneArg X a X/7", "7"},
    {"s_getOneArg2 Y a X/7", ""},
    {"s_limitArgs -2 a b c", "b\nc"},
    {"s_limitArgs 2 a b c", "a\nb"},
    {"s_limitArgs 0 a b", "#0"},
    {"s_delOneArg 2 a b c", "a\nc"},
    {"s_delOneArg 1 a", "#0"},
    {"s_delArg b* a bx c by", "a\nc"},
    {"s_delArg * a b", ""},
    {"s_blockList a \"b c\"", "\"a\"\n\"b c\""},
    {"s_getArgumentCount a b c", "#3"},
    {"Option 0 a b", "b"},
    {"Option 1 a", "a"},
    {"Option 0 a", ""},
    {"c_errorLevel", "#1"},
    {"c_notErrorLevel", "#0"},
    {"c_getBreak", "#0"},
    {"NoOperation x y", "#0"},
    {"io_putRawData", "#1"},
};

// A call's name is its line, letters and digits kept, everything else one underscore, and its place in the
// table (two lines may differ only in what is dropped).
std::string callName(const ::testing::TestParamInfo<CallCase>& i) {
    std::string name;
    for (const char* p = i.param.line; *p; ++p) {
        // Plain ASCII ranges are compared so that the outcome does not depend on the locale, as
        // isalnum would. The underscore is not kept as such either; it goes through the other
        // branch, which also folds runs of dropped characters into one.
        bool keep = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9');
        if (keep)
            name += *p;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    // The index keeps the names apart: "s_limitArgs -2 a b c" at place 6 and "s_limitArgs 2 a b c"
    // at place 7 both shrink to s_limitArgs_2_a_b_c and become 6_s_limitArgs_2_a_b_c and
    // 7_s_limitArgs_2_a_b_c. Inserting a row therefore renames the tests after it.
    return std::to_string(i.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(Lang, Calls, ::testing::ValuesIn(kCalls), callName);

// Words after the replaced one are kept and follow the replacement: "SAGHALLO welt" turns into
// NoOperationOutput hallo welt and prints two arguments. Blanks before the word do not hinder the
// match.
TEST(Replacements, TakeTheFirstWordCaseBlindInScriptsAndSingleLines) {
    // Asserted rather than expected, because without the replacements every later check of the
    // test would fail for the same reason.
    ASSERT_EQ(SYSsetReplaceExpression("sagHallo", "NoOperationOutput hallo"), 0);
    ASSERT_EQ(SYSsetReplaceExpression("_GRUSS", "NoOperationOutput gruss"), 0);
    EXPECT_EQ(run("SAGHALLO welt\n  saghallo\n_gruss x"),
              O({"hallo", "welt"}) + O({"hallo"}) + O({"gruss", "x"}));
    // The single line takes the same replacement as a script. Its result is the number 0 of the
    // command that ran, so the printed arguments have to be looked at separately.
    EXPECT_EQ(call("SagHallo du"), "#0");
    EXPECT_EQ(captured(), O({"hallo", "du"}));
    // A word that only begins like a name is not replaced.
    EXPECT_EQ(run("NoOperationOutput sagHallo"), O({"sagHallo"}));
    // Removal ignores case as well, and the answer 1 confirms that an entry was found. It also
    // keeps the two words from being replaced in tests that run later in the same session.
    EXPECT_EQ(SYSdeleteReplacement("saghallo"), 1);
    EXPECT_EQ(SYSdeleteReplacement("_gruss"), 1);
}

TEST(ErrorLevel, ComparesWithTheNumberItsArgumentBeginsWith) {
    // The reset has to come first: setting a level can only raise it, so a higher level left by an
    // earlier test would survive the next line and turn the "#0" rows around.
    call("c_resetErrorLevel");
    // With the level at 3, c_errorLevel n holds for every n up to 3 and c_notErrorLevel n is its
    // opposite. So "3x" reads as 3 and gives 1, "004" reads as 4 and gives 0, and "x" reads as 0
    // and gives 1.
    call("c_setErrorLevel 3");
    // As atoi reads them: blanks and a sign first, digits up to the first other character, none as 0.
    const std::pair<const char*, const char*> cases[] = {
        {"c_errorLevel 3", "#1"},          {"c_errorLevel 4", "#0"},        {"c_errorLevel \" 4\"", "#0"},
        {"c_errorLevel \" 3\"", "#1"},     {"c_errorLevel +3", "#1"},       {"c_errorLevel -7", "#1"},
        {"c_errorLevel 004", "#0"},        {"c_errorLevel 3x", "#1"},       {"c_errorLevel x", "#1"},
        {"c_errorLevel 123456789", "#0"},  {"c_errorLevel -123456789", "#1"}, {"c_notErrorLevel 4", "#1"},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(call(line), expected) << line;
    call("c_resetErrorLevel");
}

TEST(ErrorLevel, OnlyRisesAndIsCapped) {
    call("c_resetErrorLevel");
    call("c_setErrorLevel 9");
    // Lower than the level already reached, so it has no effect; the next check still finds 9.
    call("c_setErrorLevel 5");
    EXPECT_EQ(call("c_getErrorLevel"), "#9");
    EXPECT_EQ(call("c_errorLevel 9"), "#1");
    EXPECT_EQ(call("c_errorLevel 10"), "#0");
    EXPECT_EQ(call("c_notErrorLevel 10"), "#1");
    // Beyond the cap, so the level stops at 32767 instead of wrapping or being refused.
    call("c_setErrorLevel 40000");
    EXPECT_EQ(call("c_getErrorLevel"), "#32767");
    // Resetting is the way back down, and it leaves level 0 for the tests that follow.
    call("c_resetErrorLevel");
    EXPECT_EQ(call("c_getErrorLevel"), "#0");
}

TEST(Procedures, StoredTextKeepsEndLinesAndNestedDefinitions) {
    // Three ways a definition can end: an end line at the left margin, an indented one, and one
    // that follows a nested definition. In st3 the first EndProcedure belongs to st4, so it is
    // stored as ordinary text and the lines after it still go to st3.
    run("DefineProcedure st1 SILENT\nNoOperation a\nEndProcedure\n"
        "DefineProcedure st2 SILENT\nNoOperation b\n   EndProcedure\n"
        "DefineProcedure st3 SILENT\nDefineProcedure st4\nNoOperation c\nEndProcedure\nNoOperation d\nEndProcedure");
    // The closing line is part of the stored text. Written at the left margin it comes back with
    // an ESC before it, while the indented one of st2 keeps its three blanks and gets no ESC. In
    // st3 just the outer closing line carries the ESC, not the one that ends st4.
    EXPECT_EQ(call("ListProcedure CONTENTS/st1 RETURN"), "NoOperation a\n\033EndProcedure\n");
    EXPECT_EQ(call("ListProcedure CONTENTS/st2 RETURN"), "NoOperation b\n   EndProcedure\n");
    EXPECT_EQ(call("ListProcedure CONTENTS/st3 RETURN"),
              "DefineProcedure st4\nNoOperation c\nEndProcedure\nNoOperation d\n\033EndProcedure\n");
    EXPECT_EQ(call("ListProcedure CONTENTS/fehlt RETURN"), "");
    std::string names = call("ListProcedure RETURN");
    // Searches for the three names on consecutive lines, since the session holds procedures of
    // other tests too. A procedure listed between them would break this check, so names that could
    // fall between st1 and st3 should not be used elsewhere.
    EXPECT_NE(names.find("st1\nst2\nst3"), std::string::npos) << names;
    EXPECT_EQ(call("DeleteProcedure st1"), "#0");
    // The second deletion finds nothing and says so with 1, which also proves that the first one
    // took effect.
    EXPECT_EQ(call("DeleteProcedure st1"), "#1");
    EXPECT_EQ(call("ListProcedure CONTENTS/st1 RETURN"), "");
}

TEST(Procedures, ListReturnsItsLines) {
    // The lines up to EndList become the command's return value, each with its newline, and
    // RETURNADRESS puts that value into dl. When %dl% is used as an argument the newlines do not
    // split it, so one argument with two lines is printed.
    std::string out = run("Declare dl\nExec RETURNADRESS/dl DefineList\neins\nzwei\nEndList\nNoOperationOutput %dl%");
    EXPECT_EQ(out, O({"eins\nzwei\n"}));
}

TEST(Loops, BreakStopsAnEndlessLoopAndTheSessionGoesOn) {
    std::atomic<bool> done{false};
    std::thread breaker([&] {
        // Waits at most 15 times 20 ms, 300 ms in all, so that the loop is well under way before
        // the break is set. The flag cuts the waiting short if the script has already returned.
        for (int i = 0; i < 15 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        DBsetUserBreak(root());
    });
    run("c_while Option 1 1\nNoOperation\nc_endWhile");
    done = true;
    // The thread has to be joined before it goes out of scope, since destroying a joinable
    // std::thread ends the program, and it refers to the local flag.
    breaker.join();
    EXPECT_EQ(run("NoOperationOutput weiter"), O({"weiter"}));
}

// Loops of many passes run their bodies translated once: what they print is what the lines print when read
// pass by pass, in a procedure and at top level.
TEST(LongLoops, BranchesConditionsAndErrorLevelsAsReadLineByLine) {
    // Passes fall into groups. The level becomes 3 at the end of pass 20, so passes 21 to 30 go to
    // the outer else and print "stufe". From pass 31 the outer condition holds: pass 35 prints
    // "mitte", the others append their number to cy. The comment line and the empty line are there
    // to show that they neither print nor disturb the pairing of the branches.
    std::string body = "c_for cl = 1 to 40 do\nValue cx %cl%\nc_if \"m_gt %cx% 30\"\n  c_if \"m_eq %cl% 35\"\n"
                       "    NoOperationOutput mitte %cx%\n  c_else\n    Append cy , %cl%\n  c_endIf\nc_else\n"
                       "  ! a comment in a branch\n  c_if \"c_errorLevel 3\"\n    NoOperationOutput stufe %cl%\n  c_endIf\n"
                       "c_endIf\n\nc_if \"m_eq %cl% 20\"\nc_setErrorLevel 3\nc_endIf\nc_endFor\n";
    std::string expected, list = "anfang";
    // Starts at 21 and not 20, because the level is raised after the check in pass 20.
    for (int i = 21; i <= 30; ++i) expected += O({"stufe", std::to_string(i).c_str()});
    expected += O({"mitte", "35"});
    // Rebuilds cy: anfang,31,32,33,34,36 and so on up to 40, without 35. The final line prints it
    // together with cx, which still holds the value of the last pass.
    for (int i = 31; i <= 40; ++i)
        if (i != 35) list += "," + std::to_string(i);
    expected += O({list.c_str(), "40"});
    // The reset in front matters: with a level of 3 or more left over, "stufe" would be printed
    // from pass 1 on. The reset behind keeps the level of 3 from reaching other tests.
    EXPECT_EQ(run("c_resetErrorLevel\nDeclare cl cx cy\nValue cy anfang\n" + body + "NoOperationOutput %cy% %cx%\n"
                  "c_resetErrorLevel"),
              expected);
    // The same body and the same expected text, now stored in a procedure and run from there, so
    // that a difference between the two ways of running a loop shows up.
    EXPECT_EQ(run("DefineProcedure clp SILENT\nc_resetErrorLevel\nDeclare cl cx cy\nValue cy anfang\n" + body +
                  "NoOperationOutput %cy% %cx%\nc_resetErrorLevel\nEndProcedure\nclp"),
              expected);
}

// A variable declared in a block the loop runs in hides the outer one from the next line on.
TEST(LongLoops, AVariableDeclaredInTheBodyHidesTheOuterOne) {
    std::string expected;
    // The inner hv is declared in pass 10 after that pass has printed, so "aussen" is right for i
    // = 10 and "innen" begins with 11.
    for (int i = 1; i <= 20; ++i) expected += O({i <= 10 ? "aussen" : "innen", std::to_string(i).c_str()});
    // Begin gives the loop a block of its own. Without it, Declare would meet the existing hv and
    // keep it, and Value would then overwrite the outer variable, which the check afterwards would
    // notice. It also shows that a declaration inside c_if lasts beyond c_endIf, as the following
    // passes still see it.
    EXPECT_EQ(run("Declare hv hk\nValue hv aussen\nBegin\nc_for hk = 1 to 20 do\nNoOperationOutput %hv% %hk%\n"
                  "c_if \"m_eq %hk% 10\"\nDeclare hv\nValue hv innen\nc_endIf\nc_endFor\nEnd\n"),
              expected);
    // End has dropped the inner variable, and the outer one has its old value.
    EXPECT_EQ(run("NoOperationOutput %hv%"), O({"aussen"}));
}

// A body with a line that reads the lines after it, or one that runs lines of its own, goes the general way.
TEST(LongLoops, LinesThatReadOnOrRunLinesKeepTheirWay) {
    // The text %lq% in the procedure bodies is evaluated when a procedure runs, not when it is
    // defined. After the first loop lq is 20, so lq1 and lq20 both print 20.
    std::string expected = O({"in", "20"}) + O({"in", "20"});
    // The second loop calls lq7 in each pass, and it prints the current pass number, not 7, for
    // the same reason.
    for (int i = 1; i <= 20; ++i) expected += O({"in", std::to_string(i).c_str()});
    EXPECT_EQ(run("Declare lq\nc_for lq = 1 to 20 do\nDefineProcedure lq%lq% SILENT\nNoOperationOutput in %lq%\n"
                  "EndProcedure\nc_endFor\nlq1\nlq20\nc_for lq = 1 to 20 do\nlq7\nc_endFor"),
              expected);
    expected.clear();
    for (int i = 1; i <= 20; ++i) expected += O({("x" + std::to_string(i)).c_str()});
    // Exec receives a command line made anew in each pass, so the values x1 to x20 show that its
    // words are not kept from the first pass.
    EXPECT_EQ(run("Declare lz\nc_for lz = 1 to 20 do\nExec \"NoOperationOutput x%lz%\"\nc_endFor"), expected);
}

// A user break ends a long loop with the command it interrupted; the session goes on.
TEST(LongLoops, BreakStopsAndTheSessionGoesOn) {
    std::atomic<bool> done{false};
    std::thread breaker([&] {
        for (int i = 0; i < 15 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        DBsetUserBreak(root());
    });
    // A thousand million passes cannot finish within the 300 ms before the break, so a return of
    // this call means the break was obeyed. The body has an assignment and a branch but no console
    // output.
    run("Declare bl bx\nc_for bl = 1 to 1000000000 do\nValue bx %bl%\nc_if \"c_errorLevel 1\"\nNoOperation\n"
        "c_endIf\nc_endFor");
    done = true;
    breaker.join();
    EXPECT_EQ(run("NoOperationOutput weiter"), O({"weiter"}));
    // Takes back whatever break is still pending, with all 32 bits of the mask set, so that it
    // cannot stop a command of a later test.
    DBclearBreak(root(), 0xFFFFFFFFu);
}

// The loop's writes do not shut out readers of variables on other threads for long: a reader that takes
// no core lock gets its values while the loop runs, each one a pass's, in order, and ends the loop with a
// break (a loop that kept the variables to itself would never see it).
TEST(LongLoops, ReadersOnOtherThreadsGetThroughWhileTheLoopWrites) {
    // Filled by the reader thread alone and read here after the join, so it needs no lock of its
    // own.
    std::vector<long> seen;
    std::thread reader([&] {
        char buf[64];
        while (seen.size() < 200) {
            // Samples taken before rx exists or while it is empty are skipped, so the reader may
            // start before the script has declared the variable. Each sample that counts is
            // followed by a pause of 200 microseconds.
            if (DBgetVariableText(root(), "rx", buf, "", 1) && *buf) seen.push_back(std::atol(buf));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Set once 200 values have been gathered. It is what ends the script below, so a reader
        // that is shut out shows as a test that does not come back rather than as a failed
        // comparison.
        DBsetUserBreak(root());
    });
    run("Declare rl rx\nValue rx 0\nc_for rl = 1 to 1000000000 do\nValue rx %rl%\nc_if \"c_errorLevel 1\"\n"
        "NoOperation\nc_endIf\nc_endFor");
    reader.join();
    DBclearBreak(root(), 0xFFFFFFFFu);
    ASSERT_EQ(seen.size(), 200u);
    // Equal neighbours are allowed, since two samples can fall into the same pass; a value smaller
    // than the one before would mean a stale or torn read.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // The script sets rx to 0 before the loop, so a last value above 0 proves that the reader saw
    // writes of the loop itself.
    EXPECT_GT(seen.back(), 0);
    char last[64];
    ASSERT_TRUE(DBgetVariableText(root(), "rx", last, "", 1));
    // What is left after the loop must be at least as new as the last sample.
    EXPECT_GE(std::atol(last), seen.back());
}

// A break stops the evaluation of a long line before its command runs.
TEST(Evaluation, ABreakStopsALongLineBeforeItsCommandRuns) {
    // The 2000 nested calls have to be evaluated before the command can start, which makes the
    // evaluation itself the long part.
    std::string line = "NoOperationOutput";
    for (int i = 0; i < 2000; ++i)
        line += " s_concat(a b)";
    // Set before the call, so that the outcome does not depend on timing. The line then answers 1
    // and prints nothing, which shows the command was not reached.
    DBsetUserBreak(root());
    EXPECT_EQ(call(line), "#1");
    EXPECT_EQ(captured(), "");
    DBclearBreak(root(), 0xFFFFFFFFu);
    // The same line again with the break cleared: it now prints, so the failure above came from
    // the break and not from the length of the line.
    call(line);
    EXPECT_NE(captured().find("\"ab\""), std::string::npos) << "without the break it runs";
}

TEST(Loops, ParallelForRunsEveryPassWithItsOwnValue) {
    // VALUE/ with nothing behind it makes pacc empty, and the first Append to an empty variable
    // writes no comma, so the list has no empty item that std::stoi would reject.
    std::string out = run("Declare pacc pv\nValue pacc VALUE/\nc_parallelFor pv = 1 to 20 do\nAppend pacc , %pv%\n"
                          "c_endParallelFor\nNoOperationOutput %pacc%");
    // Asserted first, because the cutting below relies on this beginning; on a shorter text the
    // subtraction would wrap around or substr would throw.
    ASSERT_EQ(out.rfind("KommandoParameter: \"", 0), 0u) << out;
    // Cuts out the argument between its quotes: the beginning up to and including the opening
    // quote has 20 characters, the closing quote and the newline 2 more, together 22.
    std::string list = out.substr(20, out.size() - 22);
    std::set<int> seen;
    std::stringstream ss(list);
    for (std::string item; std::getline(ss, item, ',');) seen.insert(std::stoi(item));
    std::set<int> want;
    for (int i = 1; i <= 20; ++i) want.insert(i);
    // Compared as sets, because parallel passes may append in any order. A pass that read another
    // pass's pv would leave its own number missing.
    EXPECT_EQ(seen, want) << list;
}

TEST(Loops, ParallelForOneLineFormEvaluatesEachPass) {
    // The quoted command stands on the c_parallelFor line itself, yet its %pw% must be evaluated
    // for each pass; evaluated once with the line, it would append the same text eight times.
    std::string out = run("Declare pb pw\nValue pb VALUE/\nc_parallelFor pw = 1 to 8 do \"Append pb , %pw%\" "
                          "c_endParallelFor\nNoOperationOutput %pb%");
    std::string list = out.substr(20, out.size() - 22);
    std::set<std::string> seen;
    std::stringstream ss(list);
    for (std::string item; std::getline(ss, item, ',');) seen.insert(item);
    EXPECT_EQ(seen, (std::set<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"})) << out;
}

TEST(AutoBatch, RunsEachFileOnceAndKeepsFailedOnes) {
    std::string d = tempDir("batch") + "/";
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // AutoBatch looks into the directory.
    std::ofstream(d + "gut.cmd") << "Declare abx\nValue abx gelaufen\n";
    std::ofstream(d + "schlecht.cmd") << "x";
    // The prefix is no known command, so running a file fails. The call as a whole still answers
    // 0, and the failure shows in the file, which is renamed with .failed at the end.
    EXPECT_EQ(call("AutoBatch 1 " + d + " COUNT/1 PREFIX/gibtsnicht"), "#0");
    EXPECT_TRUE(std::ifstream(d + "schlecht.cmd.failed").good());
    std::remove((d + "schlecht.cmd.failed").c_str());
    // Written anew so that the second call surely finds it, this time without the prefix.
    std::ofstream(d + "gut.cmd") << "Declare abx\nValue abx gelaufen\n";
    EXPECT_EQ(call("AutoBatch 1 " + d + " COUNT/1"), "#0");
    // A file that ran without error is gone afterwards, so another call would not run it again.
    EXPECT_FALSE(std::ifstream(d + "gut.cmd").good());
    // The variable declared in the batch file is still readable, so the file ran in this session
    // and not in a block that was closed after it.
    EXPECT_EQ(run("NoOperationOutput %abx%"), O({"gelaufen"}));
    // Without a directory the command refuses with 1.
    EXPECT_EQ(call("AutoBatch 1"), "#1");
}

TEST(CommandFiles, RunInPlaceFromTheBatchDirectory) {
    std::string d = tempDir("cmdfiles");
    // Directories are separated by semicolons. The files lie in the second one, so finding them
    // shows that the search goes on when the first has no match.
    DBsetVariableText(root(), "PLM$BATCH", ("/nirgends;" + d).c_str(), 8);
    std::ofstream(d + "/teil.cmd") << "NoOperationOutput teil %cfx%\n";
    // Prints a line before it calls itself, so that the printed lines count the depth that was
    // reached.
    std::ofstream(d + "/selbst.cmd") << "NoOperationOutput tiefer\n@selbst\n";
    // A file of the batch directory, named with and without its extension and in quotes; the lines of a
    // sequence after it run once the file has ended.
    EXPECT_EQ(run("Declare cfx\nValue cfx eins\n@teil\n@\"TEIL.CMD\"\nNoOperationOutput danach"),
              O({"teil", "eins"}) + O({"teil", "eins"}) + O({"danach"}));
    // Run through Exec, the file still finishes before the next line of the script, as it does
    // when named directly.
    EXPECT_EQ(run("Exec \"@teil\"\nNoOperationOutput danach"), O({"teil", "eins"}) + O({"danach"}));
    EXPECT_EQ(call("s_isValidCommand @teil"), "#1");
    EXPECT_EQ(call("s_isValidCommand @\"" + d + "/teil.cmd\""), "#1") << "an absolute name stays as it is";
    EXPECT_EQ(call("s_isValidCommand @fehlt"), "#0");
    EXPECT_EQ(call("s_isValidCommand NoOperationOutput a b"), "#1");
    EXPECT_EQ(call("s_isValidCommand Gibtsnicht"), "#0");
    // In the function form the name with its @ is an argument, and the number comes back as plain
    // text without the "#".
    EXPECT_EQ(run("NoOperationOutput s_isValidCommand(@teil) s_isValidCommand(@fehlt)"), O({"1", "0"}));
    // A file that runs itself stops at a depth with a message; the session reads on.
    std::string out = run("@selbst\nNoOperationOutput weiter");
    std::size_t passes = 0;
    // Moves on by one character after each hit, which is enough because the line cannot overlap
    // itself.
    for (std::size_t at = out.find(O({"tiefer"})); at != std::string::npos; at = out.find(O({"tiefer"}), at + 1))
        ++passes;
    // One line for each file opened: 64 levels print, and the call that would open the next one
    // gives the message instead.
    EXPECT_EQ(passes, 64u) << out;
    EXPECT_NE(out.find("mehr als 64 Befehlsdateien ineinander"), std::string::npos) << out;
    EXPECT_NE(out.find(O({"weiter"})), std::string::npos) << out;
    EXPECT_NE(run("@fehlt\nNoOperationOutput weiter").find(O({"weiter"})), std::string::npos);
    // Emptied again because the variable belongs to the shared session and the temporary directory
    // is of no use to other tests.
    DBsetVariableText(root(), "PLM$BATCH", "", 8);
}

TEST(Uuid, KeysCarryTheirPositions) {
    std::string keys = call("db_GetUUID KEYS");
    std::stringstream ss(keys);
    std::vector<long> v;
    // Extraction stops at the first thing that is no number, so stray text in the answer shows up
    // as a wrong count below.
    for (long k; ss >> k;) v.push_back(k);
    // Asserted because the loop indexes all 22 places.
    ASSERT_EQ(v.size(), 22u) << keys;
    for (int i = 0; i < 22; ++i) {
        // Each place has its own range of 64 values: place 0 runs from 31296 to 31359, place 1
        // from 31360 to 31423, and place 21 from 32640 to 32703. As the ranges do not overlap, the
        // value alone tells its place.
        EXPECT_GE(v[static_cast<std::size_t>(i)], 31296 + 64 * i);
        EXPECT_LT(v[static_cast<std::size_t>(i)], 31296 + 64 * (i + 1));
    }
    std::string u = call("db_GetUUID");
    // The usual text form of a UUID: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(u.size(), 36u);
    EXPECT_NE(u, call("db_GetUUID"));
}
} // namespace

namespace {
TEST(Variables, HiddenVariablesOnlyWithTheSwitch) {
    // Stored with the flag 4, and read back with the same flag at the end. Without the switch the
    // command answers an empty text, as if there were no value.
    DBsetVariableText(root(), "verborgen", "geheim", 4);
    EXPECT_EQ(call("Value verborgen /HIDDEN"), "geheim");
    EXPECT_EQ(call("Value verborgen"), "");
    EXPECT_EQ(call("Value verborgen /HIDDEN neu"), "#0");
    char buf[32];
    // Read directly rather than through the command, to show that the write with /HIDDEN reached
    // this hidden variable and did not make a visible one of the same name.
    DBgetVariableText(root(), "verborgen", buf, "", 4);
    EXPECT_STREQ(buf, "neu");
}

TEST(Varparam, ItemsOfAMessage) {
    // Stored in both languages so that the results do not depend on the language the session runs
    // in.
    for (const char* lang : {"DE", "EN"}) {
        SYSputMessage("MSK_Feld", 3, "\"erst\" zwei,drei", lang);
        SYSputMessage("MSK_Feld", 4, "\"a\",b", lang);
    }
    // The variable supplies the first half of the message's key: vpv holds MSK, and with the
    // argument Feld that makes MSK_Feld.
    run("Declare vpv\nValue vpv MSK");
    // Item 1 gives the whole text, quotes included, while items 2 and 3 give single words. The
    // first argument is put in front with a slash; when it is empty, as further down, the slash is
    // left out too.
    EXPECT_EQ(call("Varparam pre vpv Feld 3 1"), "pre/\"erst\" zwei,drei");
    EXPECT_EQ(call("Varparam pre vpv Feld 3 2"), "pre/zwei");
    EXPECT_EQ(call("Varparam \"\" vpv Feld 3 3"), "drei");
    // A comma right after a quoted item makes an empty item.
    EXPECT_EQ(call("Varparam \"\" vpv Feld 4 2"), "");
    EXPECT_EQ(call("Varparam \"\" vpv Feld 4 3"), "b");
    // An unknown variable, an unknown message number and missing arguments all end in the number
    // 0, which cannot be mistaken for an empty item.
    EXPECT_EQ(call("Varparam pre fehlt Feld 3 1"), "#0");
    EXPECT_EQ(call("Varparam pre vpv Feld 99 1"), "#0");
    EXPECT_EQ(call("Varparam pre vpv"), "#0");
}
} // namespace

namespace {
// An object of a user segment with one attribute, and its reference text.
struct AttrObject {
    DBObject* object;
    std::string ref;
    AttrObject() {
        DBSegment* seg = DBaddSegment(root(), 7);
        // The plan is looked up first because more than one test builds such an object in the same
        // session; only the first of them has to add it.
        DBPlan* plan = DBfirstPlanOfSegment(seg);
        if (!plan)
            plan = DBaddPlan(seg, "AttrPlan", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "", 1, 0, 0, 3, "", 0.01);
        int16_t key = 5;
        // A new object each time, so changes one test makes to the attribute do not reach the
        // next.
        object = DBaddObject(plan, &key, 1);
        DBaddInfo(object, "Farbe", "rot", 4, 1);
        char t[40];
        // Formatted while the object exists and kept as text, which lets a test use the reference
        // after the object has been deleted.
        SYSformatObjectRef(object, t);
        ref = t;
    }
};

TEST(Attr, ReadsSetsAndDeletesThroughEveryReferenceForm) {
    AttrObject a;
    EXPECT_EQ(call("Attr " + a.ref + "->Farbe"), "rot");
    // The name after an arrow of its own, or after an arrow with nothing behind it.
    EXPECT_EQ(call("Attr " + a.ref + " ->Farbe"), "rot");
    EXPECT_EQ(call("Attr " + a.ref + "-> Farbe"), "rot");
    EXPECT_EQ(call("Attr " + a.ref + " -> Farbe"), "rot");
    // Words after the name make it a write, and its result is the number 0. Since a read that
    // finds nothing also answers 0, the next line reads the value back.
    EXPECT_EQ(call("Attr " + a.ref + " ->Farbe gelb"), "#0");
    EXPECT_EQ(call("Attr " + a.ref + "->Farbe"), "gelb");
    // Writing an attribute the object does not have yet creates it, and several words are joined
    // with newlines as in Value.
    EXPECT_EQ(call("Attr " + a.ref + "->Breite zwei Zeilen"), "#0");
    EXPECT_EQ(call("Attr " + a.ref + "->Breite"), "zwei\nZeilen");
    // The object's id, 16 hexadecimal digits, names it too.
    std::string id = call("Attr " + a.ref + "->$id");
    // Asserted because the id is used below as a reference in its own right.
    ASSERT_EQ(id.size(), 16u) << id;
    EXPECT_EQ(call("Attr " + id + "->Farbe"), "gelb");
    EXPECT_EQ(call("Attr " + id + " ->Farbe /DELETE"), "#0");
    // Read through the first form of reference after deleting through the id: both name the same
    // object, and a missing attribute answers the number 0.
    EXPECT_EQ(call("Attr " + a.ref + "->Farbe"), "#0");
    // A computed attribute cannot be written: the core's refusal is the result.
    EXPECT_NE(call("Attr " + a.ref + "->$id 0000000000000001"), "#0");
}

TEST(Attr, UnresolvableReferencesGiveNothing) {
    AttrObject a;
    // Without arguments the answer is 1, whereas a reference that cannot be resolved gives 0.
    EXPECT_EQ(call("Attr"), "#1");
    EXPECT_EQ(call("Attr " + a.ref), "#0") << "no name";
    EXPECT_EQ(call("Attr " + a.ref + " Farbe"), "#0") << "no arrow";
    EXPECT_EQ(call("Attr " + a.ref + "->"), "#0");
    EXPECT_EQ(call("Attr PTR_10->Farbe"), "#0");
    EXPECT_EQ(call("Attr PTR_zz->Farbe"), "#0");
    EXPECT_EQ(call("Attr 00000000ffffffff->Farbe"), "#0");
    EXPECT_EQ(call("Attr abc->Farbe"), "#0");
    // A deleted object's reference is stale, also for writing.
    DBdeleteObjectReal(a.object);
    // The text is well formed and was valid a moment ago, so this exercises the check for a stale
    // reference and not the parsing.
    EXPECT_EQ(call("Attr " + a.ref + "->Farbe"), "#0");
    EXPECT_EQ(call("Attr " + a.ref + "->Farbe blau"), "#0");
    EXPECT_NE(call("Attr HELP"), "#1");
    EXPECT_NE(captured().find("Attr <"), std::string::npos) << captured();
}

TEST(IoEvent, SignalAndWait) {
    long n = SYSeventCreate();
    ASSERT_GT(n, 0);
    std::string h = std::to_string(n);
    // The event exists but has not been signalled: after 10 ms the wait gives up with 1. The
    // following lines show that the words are accepted in any case, and that a time of 0 just
    // looks without waiting.
    EXPECT_EQ(call("io_Event WAIT " + h + " 10"), "#1") << "not set: the time runs out";
    EXPECT_EQ(call("io_Event signal " + h), "#0");
    EXPECT_EQ(call("io_Event Wait " + h + " 0"), "#0");
    EXPECT_EQ(call("io_Event WAIT " + h + " 0"), "#1") << "the wait took the signal";
    // Another thread signals while the session waits; it needs the core lock, which the waiter gives up.
    std::thread other([n] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // If the waiting command kept the core lock, this thread would be stuck here until the 10
        // seconds had passed, and the wait would answer 1 instead of 0.
        CoreLock lock;
        SYSeventSignal(n);
    });
    EXPECT_EQ(call("io_Event WAIT " + h + " 10000"), "#0");
    other.join();
    std::thread later([n] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Signals without taking the lock, so a wait with no time limit is also ended by a thread
        // that does not hold it.
        SYSeventSignal(n);
    });
    EXPECT_EQ(call("io_Event WAIT " + h), "#0") << "without a time: until it comes";
    later.join();
    EXPECT_EQ(SYSeventClose(n), 0);
    // The number is well formed, but the event has been closed, so signalling fails with 1 and a
    // message that names the number.
    EXPECT_EQ(call("io_Event SIGNAL " + h), "#1");
    EXPECT_EQ(captured(), "io_Event: kein Ereignis mit der Nummer " + h + ".\n");
    EXPECT_EQ(call("io_Event WAIT " + h + " 10"), "#1");
    // Zero, a negative number, digits followed by a letter and a plain word are all refused; "12x"
    // must not be read as 12.
    for (const char* bad : {"0", "-3", "12x", "x"})
        EXPECT_EQ(call(std::string("io_Event SIGNAL ") + bad), "#1") << bad;
    EXPECT_EQ(call("io_Event PULSE 1"), "#1");
    EXPECT_EQ(call("io_Event WAIT"), "#0");
    EXPECT_EQ(call("io_Event"), "#0");
}

TEST(IoEvent, ABreakEndsAnEndlessWait) {
    long n = SYSeventCreate();
    std::thread breaker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        DBsetUserBreak(root());
    });
    EXPECT_EQ(call("io_Event WAIT " + std::to_string(n)), "#1");
    // Joined before the break is cleared, so that the thread has surely finished setting it and
    // cannot leave one behind for the next test.
    breaker.join();
    DBclearBreak(root(), 0xFFFFFFFFu);
    SYSeventClose(n);
}
} // namespace

// A text of lines run as a sequence (the web services' and the enquiry's generated texts): conditions, loops
// and blocks take the lines after them as their body, as in a command file; plain lines still take the lines
// after them that are no commands as their answers.
TEST(Sequences, BlocksTakeTheirBodies) {
    // Does by hand what a check of this entry point needs: empty the buffer, install the hook, run
    // the text, remove the hook, release the result. The output is returned as a copy, so the next
    // use can clear the buffer.
    auto sequence = [](const std::string& text) {
        captured().clear();
        IOsetOutputHook(capture, nullptr);
        CommandResult r = SYSdispatchBefehlsSequenzEx(root(), text.c_str(), 0);
        IOsetOutputHook(nullptr, nullptr);
        CR_free(r);
        return captured();
    };
    // The condition is false and there is no c_else, so the line inside must be skipped and the
    // one after c_endIf must still run. Lines taken one by one would print "ja" as well.
    EXPECT_EQ(sequence("c_if \"s_isValidCommand(KeinSolcherBefehl)\"\nNoOperationOutput ja\nc_endIf\n"
                       "NoOperationOutput ende\n"),
              O({"ende"}));
    EXPECT_EQ(sequence("c_if \"s_isValidCommand(NoOperationOutput)\"\nNoOperationOutput ja\nc_else\n"
                       "NoOperationOutput nein\nc_endIf\n"),
              O({"ja"}));
    // The body has to run once per pass with a fresh value of si, which needs the lines up to
    // c_endFor to be collected before the first pass.
    EXPECT_EQ(sequence("Declare si\nc_for si = 1 to 3 do\nNoOperationOutput %si%\nc_endFor\n"),
              O({"1"}) + O({"2"}) + O({"3"}));
    // Without a block the lines after a command that are no commands stay its answers.
    EXPECT_EQ(sequence("NoOperationOutput a\nNoOperationOutput b\n"), O({"a"}) + O({"b"}));
}
