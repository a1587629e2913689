#pragma once

namespace COM_TXT {

// What a received message asks of the program, as one code for every layer: the
// parse returns it with the message's record, the application applies the record and
// then acts on the code. The numbers are the ones the server-side documentation and
// our logs use for these jobs.
enum class EJob : int
{
    NoCategory = -1, // empty, not XML, a foreign root, nested too deep
    None = 0,        // nothing beyond applying the record (or nothing at all)
    Alarm = 1,       // an ALARM message (LIVE: the keep-alive answer)
    Login = 101,
    UserList = 103,
    WebLogin = 120,
    Relogin = 131,
    Close = 132,
    Status = 138,
    LogOnOff = 139,
    Doc = 140,
    Memo = 141,
    Password = 142,
    Timecard = 143,
    Nickname = 144,
    Sip = 145,
    SipRes = 146,
    SipResult = 147,
    SipHangup = 148,
    SipClose = 149,
    RoomCreate = 201,
    RoomInvite = 202,
    RoomOne = 203,
    Msg = 204,
    Typing = 205,
    RoomOut = 206,
    RoomList = 207,
    GetTalk = 208,
    MsgRead = 209,
    RunResource = 224,
    MFileRes = 301,
    MFileReq = 302,
    MFileFinish = 303,
    MFileWant = 304,
    GuestAdd = 401,
    GuestList = 402,
    GuestRoomTaken = 403,
    GuestRoomOpened = 404,
    RemoteRequest = 501,
    RemoteResult = 502,
    RemoteStart = 503,
    DeviceCheck = 1111,
};

} // namespace COM_TXT
