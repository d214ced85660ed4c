#pragma once
// The main window's window and menu ids, shared by the files that build the
// window and handle its events; tests and saved layouts rely on the values.

namespace window_ids {

enum : int {
    ID_FRAME = 10000,
    ID_STATUSBAR = 10001,
    ID_CANVAS_PANEL = 10002,
    ID_CONTROL_PANEL = 10003,
    ID_ABOUT = 10004,
    ID_OPEN = 10005,
    ID_CANVAS = 10006,
    ID_POSITION_SLIDER = 10007,
    ID_FARNEBACK = 10008,
    ID_RANGE_START = 10009,
    ID_RANGE_END = 10010,
    ID_RANDOM = 10015,
    ID_BEAT = 10016,
    ID_PLAY = 10017,
    ID_SET_Y = 10018,
    ID_INTERPOLATION = 10019,
    ID_LENGTH = 10020,
    ID_SET_LENGTH = 10021,
    ID_LOOP = 10022,
    ID_BEAT_COUNT = 10023,
    ID_CLEAR_BEAT = 10024,
    ID_BPM = 10025,
    ID_EXIT = 10026,
    ID_PORT = 10027,
    ID_STREAM = 10028,
    ID_KEYS_AND_MOUSE = 10060,
    ID_UNDO = 10061,
    ID_REDO = 10062,
    ID_SHAPE_RAMP_UP = 10063,
    ID_SHAPE_RAMP_DOWN = 10064,
    ID_SHAPE_PING_PONG = 10065,
    ID_SHAPE_HOLD = 10066,
    ID_SHAPE_STEPS = 10067,
    ID_SHAPE_RANDOM = 10068,
    ID_SHAPE_LINEAR = 10069,
    ID_PREPARE = 10070,
    ID_OPEN_NEXT = 10071,
    ID_SWITCH_NEXT = 10072,
    ID_RECENT_FIRST = 5051,
    ID_RECENT_LAST = 5059,
};

}  // namespace window_ids
