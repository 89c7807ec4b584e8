// The enquiry workflow's routines shared between its commands: layers and their segments, the loading of a
// range (LoadArea), the display transformation after a load, the reload and selection steps of the work
// procedure, and the names of the enquiry's profile variables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core.h"

namespace ausk {

// A range of work-file coordinates, xlow <= xhigh and ylow <= yhigh.
struct Range {
    double xlow = 0, ylow = 0, xhigh = 0, yhigh = 0;
};

// What ausk_resolveLayer finds for a layer name.
struct Layer {
    int number = 0;               // the segment number
    DBSegment* segment = nullptr; // none when missing and not created
    std::string directory;        // the layer's folder, with a closing separator
    std::string name;             // the layer's name (the register's folder name or "%03d")
};

bool ausk_resolveLayer(const char* layerName, WorkFile* ctx, Layer& out, bool create);
// 1 when the segment's "EXTENT" record holds a box that contains the range.
int ausk_extentCovers(DBSegment* segment, double xlow, double ylow, double xhigh, double yhigh);
// Replaces the segment's "EXTENT" record; an inverted box (xlow > xhigh) only removes it.
void ausk_storeExtent(DBSegment* segment, double xlow, double ylow, double xhigh, double yhigh);
// Clears the segments of the listed layers (keep 0: the plans are removed, else only their objects).
void ausk_clearLayerSegments(WorkFile* ctx, const char* layerList, int keep);
// Fits the display transformation of the main view to the extent of the selectable plans.
void ausk_setDisplayTransformationToPlans(WorkFile* ctx);

// ---- Profile variables ----
// The current plan type's layer base "Auskunft.Planart->Layer.<layer>" ("|" in the layer as "_").
std::string ausk_ownBase(const std::string& layer);
// The base a layer's switches are read under: its "reference" when set, else its own base.
std::string ausk_referenceBase(WorkFile* ctx, const std::string& layer);
// The base of a layer of a further plan type: "Auskunft.Planarten.<type>.Layer.<layer>".
std::string ausk_typeLayerBase(const std::string& type, const std::string& layer);
std::string ausk_text(WorkFile* ctx, const std::string& name, const char* fallback = "");
long ausk_long(WorkFile* ctx, const std::string& name, long fallback);
bool ausk_exists(WorkFile* ctx, const std::string& name);
// The non-empty items of a comma list, in order.
std::vector<std::string> ausk_items(const std::string& list);
// The layer number of a directory token: its decimal value, or the register's layer of that name while a
// register is open and the value is 0. 0 and 150 stand for no layer segment.
int ausk_layerNumber(WorkFile* ctx, const std::string& token, bool useRegister);
bool ausk_registerOpen(WorkFile* ctx);

// ---- Reload and selections ----
int ausk_reloadLayers(double xlow, double ylow, double xhigh, double yhigh, WorkFile* ctx,
                      CommandResult* result, double scale, int view, bool exact);
void ausk_recordPlans(std::vector<DBPlan*>& plans, WorkFile* ctx);
void ausk_dropSupersededPlans(WorkFile* ctx, const std::vector<DBPlan*>& plans);
void ausk_applySelections(int argc, char** argv, WorkFile* ctx);
void ausk_orderLayerSegments(const std::string& layerList, WorkFile* ctx);
int ausk_setLayerSelectable(WorkFile* ctx, const std::string& directoryList, int on);
double ausk_currentScale(WorkFile* ctx, int view);
double ausk_planScale(WorkFile* ctx);
int ausk_countPlans(WorkFile* ctx);
// The (from, to) pairs of a group text "3-5,8".
std::vector<std::pair<int, int>> ausk_parseGroupRanges(const std::string& text);

// ---- Settings files ----
int ausk_saveSettings(WorkFile* ctx, const char* planType);
// The value token of a settings line: "VALUE/" and the escaped value in double quotes.
std::string ausk_valueToken(const std::string& value);

// ---- Dialogs, boxes and command texts ----
// The information box of the enquiry.
void ausk_info(WorkFile* ctx, const char* text, const char* title);
// A dialog opened by a MakeDialogBox command text: the session answers it only after the enquiry filled its
// fields (answer()), so that the command leaves it as the user sees it.
class DialogScope {
  public:
    DialogScope(WorkFile* ctx, const std::string& command, std::intptr_t id);
    ~DialogScope();
    DialogScope(const DialogScope&) = delete;
    DialogScope& operator=(const DialogScope&) = delete;
    bool open() const { return open_; }
    // Releases the hold and lets the session answer the dialog.
    void answer();

  private:
    WorkFile* ctx_;
    std::intptr_t id_;
    bool held_ = true, open_ = false;
};
void ausk_setField(WorkFile* ctx, std::intptr_t dialog, int field, const std::string& text);
void ausk_setCheck(WorkFile* ctx, std::intptr_t dialog, int field, int state);
void ausk_setFieldCommand(WorkFile* ctx, std::intptr_t dialog, int field, const std::string& command);
void ausk_setFieldStatus(WorkFile* ctx, std::intptr_t dialog, int field, int status);
void ausk_emptyList(WorkFile* ctx, std::intptr_t dialog, int field);
void ausk_addEntry(WorkFile* ctx, std::intptr_t dialog, int field, const std::string& text);
// A value as one word of a command line ("..." with inner quotes doubled); empty when it holds a line break.
std::string ausk_quote(const std::string& value, bool* ok = nullptr);
// Runs a text of command lines as one sequence; the result is freed, its number returned (a text result is
// read as a decimal number).
long ausk_runSequence(WorkFile* ctx, const std::string& text);
bool ausk_trace(WorkFile* ctx);
bool ausk_sameName(const std::string& a, const std::string& b);
void ausk_replaceAll(std::string& text, const std::string& what, const std::string& with);

// ---- Setup, themes ----
CommandResult ausk_setup(int argc, char** argv, WorkFile* ctx);
CommandResult ausk_startTheme(int argc, char** argv, WorkFile* ctx);
void ausk_copyTheme(WorkFile* ctx, const std::string& type, const std::string& source, const std::string& target);

// ---- Search scripts and object groups ----
// Every carriage return and line feed becomes the pair carriage return, line feed.
std::string ausk_expandLineBreaks(const std::string& text);
// True when the table and columns are plain names that the database behind the connection knows; otherwise
// a message and false.
bool ausk_knownNames(WorkFile* ctx, const std::string& connection, const std::string& table,
                     const std::vector<std::string>& columns);
// The load scripts of the picked plans (mode 0 plan groups, 1 plan lists; other modes only the closing line).
void ausk_planGroupLoadScript(std::string& out, WorkFile* ctx, const std::string& resultFormat,
                              const std::string& connection, const std::string& value, const std::string& table,
                              const std::string& key, int mode);
void ausk_planLoadScript(std::string& out, WorkFile* ctx, const std::string& resultFormat,
                         const std::string& connection, const std::string& value, const std::string& table,
                         const std::string& key, const std::string& directories, const std::string& format);
// 1 when an object of the keys has the value; the extent covers all such objects.
int ausk_objectGroupExtent(WorkFile* ctx, const std::string& keys, const std::string& name, const std::string& value,
                           double& xmin, double& ymin, double& xmax, double& ymax, int mode);
void ausk_fillKeyListbox(WorkFile* ctx, const std::string& keys, const std::string& attribute);
CommandResult ausk_objectGroup(int argc, char** argv, WorkFile* ctx);

// ---- Menus and tool bars ----
// Kind 9 becomes the tool-bar kind of "SYSTEM.BitmapSize": 3 SMALL, 4 NORMAL, 5 otherwise.
void ausk_toolbarKind(int& kind, WorkFile* ctx);
// Replaces every "%<n>$s" of the text by the value.
void ausk_replacePositional(std::string& text, int n, const std::string& value);
// A text of section "AUSKUNFT_MSG", fetched once and kept for the session.
std::string ausk_message(WorkFile* ctx, int number);
void ausk_addSettingsButton(WorkFile* ctx, int window, const char* type);
void ausk_removeSettingsButton(WorkFile* ctx, int window, const char* type);
void ausk_addThemeMenu(WorkFile* ctx, int window, const char* title, const char* type);
void ausk_removeThemeMenu(WorkFile* ctx, int window, const char* title, const char* type);
void ausk_addSearchMenu(WorkFile* ctx, int window, const char* title, const char* type);
void ausk_removeSearchMenu(WorkFile* ctx, int window, const char* title, const char* type);
void ausk_addLayerMenu(int window, const char* title, WorkFile* ctx, const char* dirCaption, const char* type,
                       bool entering);
void ausk_removeLayerMenu(int window, const char* title, WorkFile* ctx, const char* dirCaption, const char* type);

// ---- Searches ----
CommandResult ausk_search(int argc, char** argv, WorkFile* ctx);
void ausk_setupAddressSearchDialog(WorkFile* ctx, const std::string& prefix, const char* sub,
                                   const std::string& search, const char* location, const std::string& raw);
CommandResult ausk_fillHouseNumbers(int argc, char** argv, WorkFile* ctx);
CommandResult ausk_addressSearch(int argc, char** argv, WorkFile* ctx);

} // namespace ausk
