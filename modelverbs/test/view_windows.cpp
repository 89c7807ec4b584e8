// WindowCreateNewView, AddPointElement and MarkerMatrix: a further view window with its title and direction
// from the view definitions of the work file, a point element at typed or digitised coordinates, and all
// display marker kinds side by side to look at.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "class_model.h"
#include "core.h"
#include "viewwindows.h"

namespace {

bool isSwitchWord(const char* word) {
    return SYSstrcasecmp(word, "DOCK") == 0 || SYSstrcasecmp(word, "HELP") == 0 ||
           SYSstrncasecmp(word, "ID/", 3) == 0 || SYSstrncasecmp(word, "TITLE/", 6) == 0;
}

// The view definition of view `number`: the object of plan "SET-3" in segment 65521 whose second key is the
// number (its first key set).
DBObject* viewDefinition(WorkFile* ctx, int number) {
    DBSegment* seg = DBsegmentFromID(ctx, 65521);
    DBPlan* plan = seg ? DBplanOfSegmentByName(seg, "SET-3") : nullptr;
    if (!plan) return nullptr;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        std::vector<int16_t> keys = classmodel::objectKeys(o);
        if (keys.size() >= 2 && keys[0] != 0 && keys[1] == number) return o;
    }
    return nullptr;
}

// One corner, prompted with message `prompt` of "NewView"; false when the input was broken off.
bool digitise(WorkFile* ctx, int prompt, double& x, double& y) {
    Free(SYSmessage(ctx, "NewView", prompt));
    return IOgetCoordinates(ctx, &x, &y, 1, nullptr) != 5;
}

} // namespace

TERVALO_EXPORT CommandResult WindowCreateNewView(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "NewView", 3, MSG_HELP_CONSOLE);
        return 0;
    }
    IOPipes* pipes = DBgetIOpipes(ctx);
    // The numbers are the words that are no switch, so that a switch is never read as a coordinate.
    std::vector<const char*> numbers;
    for (int i = 0; i < argc; ++i)
        if (!isSwitchWord(argv[i])) numbers.push_back(argv[i]);
    int rect[4] = {200, 200, 200, 200};
    if (numbers.size() >= 4)
        for (int i = 0; i < 4; ++i) rect[i] = std::atoi(numbers[static_cast<size_t>(i)]);
    int32_t number = 0;
    SYShasValueSwitchLong(argc, argv, "ID", &number);
    const char* title = SYShasValueSwitchText(argc, argv, "TITLE");

    if (SYShasSwitch(argc, argv, "DOCK")) {
        IOcreateNewView(pipes, rect[0], rect[1], rect[2], rect[3], 1, 0, 0, 1, number);
        if (number != 0 && title) IOchangeDialogEntry(pipes, -number, 1, title, 0);
        return 0;
    }
    double x1, y1, x2, y2;
    if (numbers.size() >= 8) {
        x1 = std::atof(numbers[4]), y1 = std::atof(numbers[5]);
        x2 = std::atof(numbers[6]), y2 = std::atof(numbers[7]);
    } else if (!digitise(ctx, 1, x1, y1) || !digitise(ctx, 2, x2, y2)) {
        return 1;
    }
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (IOcreateNewView(pipes, rect[0], rect[1], rect[2], rect[3], x1, y1, x2, y2, number) != 0) return 1;
    if (number == 0) return 0;
    if (title) {
        IOchangeDialogEntry(pipes, number, 1, title, 0);
        return 0;
    }
    DBObject* definition = viewDefinition(ctx, number);
    if (!definition) return 0;
    std::string name = classmodel::infoText(definition, "NAM");
    if (!name.empty()) IOchangeDialogEntry(pipes, number, 1, name.c_str(), 0);
    int direction = std::atoi(classmodel::infoText(definition, "DIRECTION").c_str());
    // A new window may take a moment before it takes parameters.
    if (direction != 0)
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (DBsetViewParameter(ctx, number, 29, direction, 0, nullptr, 0) == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    return 0;
}

TERVALO_EXPORT CommandResult AddPointElement(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) {
        SYSmessageEx(ctx, "Mark", 1, MSG_HELP_CONSOLE);
        return 1;
    }
    const char* id = SYShasValueSwitchText(argc, argv, "ID");
    std::vector<const char*> words;
    for (int i = 0; i < argc; ++i)
        if (SYSstrncasecmp(argv[i], "ID/", 3) != 0) words.push_back(argv[i]);
    if (words.empty()) {
        SYSmessageEx(ctx, "Mark", 1, MSG_HELP_CONSOLE);
        return 1;
    }
    int key = std::atoi(words[0]);
    double xyz[3] = {0, 0, 0};
    if (words.size() >= 3) {
        xyz[0] = std::atof(words[1]), xyz[1] = std::atof(words[2]);
    } else if (IOgetCoordinates(ctx, &xyz[0], &xyz[1], static_cast<int>(getEcho(ctx) & 4), nullptr) == 5) {
        return 2;
    }
    int high = (key >> 8) & 0xFF, low = key & 0xFF;
    if (id) {
        DBItem* object = SYSparseObjectRef(ctx, id, PT_OBJECT);
        if (!object) {
            SYSerrorMessage(ctx, ERR_NO_OBJECT);
            return 1;
        }
        DBPointElement* element = DBaddPointElement(object, xyz, 3, high, low, 0);
        if (!element) return 1;
        char text[32];
        SYSformatObjectRef(element, text);
        return CR_fromText(SYSstrdup(text));
    }
    if (DBObject* open = DBgetOpenObject(ctx)) DBaddPointElement(open, xyz, 3, high, low, 0);
    return 0;
}

TERVALO_EXPORT CommandResult MarkerMatrix(int, char**, WorkFile* ctx) {
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) DBnewDisplayMarker(ctx, i * 10 + j, j * 10 + i, i * 16 + j);
    return 0;
}
