// Flat interface of the streaming engine. Nothing but plain types and free
// functions crosses this border.
#pragma once

#include <cstdint>

extern "C" {

typedef int64_t Quillon_Handle;

// One decoded picture. Pictures handed out of the picture queue are packed
// I420: plane[0] holds Y, U and V rows back to back and stride[0] their
// total length; plane[1], plane[2], stride[1] and stride[2] are empty.
typedef struct Quillon_MediaFrame {
    uint8_t* plane[3];
    int32_t stride[3];
    int32_t width;
    int32_t height;
    int32_t frameType;
    uint64_t timestamp;
    int32_t reserved;
    int64_t seq;
} Quillon_MediaFrame;

// Play parameters as the service hands them out; each field is a
// NUL-terminated string within its array.
typedef struct Quillon_OpenParam {
    char sn[128];
    char play_key[128];
    char sig[4096];
    char relays[640];
    char relayId[640];
} Quillon_OpenParam;

enum {
    QUILLON_OK = 0,
    QUILLON_ERR_LIVE = -1000,
    QUILLON_ERR_FAILED = -1001,
    QUILLON_ERR_RECORD_START = -989,
    QUILLON_ERR_RECORD_STOP = -987,
};

enum {
    QUILLON_MSG_VIDEO_FRAME = -999,
    QUILLON_MSG_STREAM_CHANGED = -998,
    QUILLON_MSG_RECORD_WRITE_FAILED = -989,
    QUILLON_MSG_RECORD_ENDED = -988,
    QUILLON_MSG_RECORD_TOO_SHORT = -987,
    QUILLON_MSG_PLAYER_CLOSED = -979,
    QUILLON_MSG_RELAY_CONNECTED = -978,
    QUILLON_MSG_RECORD_PROGRESS = -977,
    // The video relay session ended for good: no picture comes until the live play starts
    // again. value1 is one of the QUILLON_RELAY_LOST_ causes below.
    QUILLON_MSG_RELAY_LOST = -976,
};

// Why the relay session was given up, carried by QUILLON_MSG_RELAY_LOST.
enum {
    // The relay ended the session and forbade coming back: its refusal with retry 0, or a
    // message from it that cannot be read.
    QUILLON_RELAY_LOST_REFUSED = 1,
    // The connection kept failing until every reconnection was used.
    QUILLON_RELAY_LOST_RETRIES_USED_UP = 2,
    // No relay host answered a speed test on either port.
    QUILLON_RELAY_LOST_NO_ANSWER = 3,
};

// A cause in words for logs and messages ("refused by the relay", ...); "unknown cause"
// for any other value. The text lives as long as the program.
const char* Quillon_RelayLostCauseText(long cause);

typedef long (*Quillon_MsgCallBack)(Quillon_Handle player, long code, long value1, long value2,
                                    void* user);
typedef long (*Quillon_BDCallBack)(Quillon_Handle player, int64_t videoBytesPerSec,
                                   int64_t audioBytesPerSec, int64_t videoFramesPerSec,
                                   int64_t audioFramesPerSec, int64_t r0, int64_t r1, int64_t r2,
                                   int64_t r3, int64_t r4);

// One-time engine start; later calls do nothing. Always 0.
int Quillon_Init(void);

// Every function below that takes a handle answers QUILLON_ERR_FAILED for a
// handle the engine does not hold. Callbacks arrive on engine threads and
// must not call back into the engine.
int Quillon_SetMsgCallBack(Quillon_MsgCallBack callback, void* user);
// Closes every open player first; 0 when the player could not be made.
Quillon_Handle Quillon_Open(const Quillon_OpenParam* param);
// Closes every open player, whatever the handle.
int Quillon_Close(Quillon_Handle handle);
int Quillon_Play_Live(Quillon_Handle handle);
int Quillon_Stop(Quillon_Handle handle);
int Quillon_PlaySound(Quillon_Handle handle);
int Quillon_StopSound(Quillon_Handle handle);
// Writes the current picture as a BMP file.
int Quillon_Snap(Quillon_Handle handle, const char* path);
// Encodes PCM (16-bit mono) and sends it as talk-back; a length of 0 sends
// one empty message whose time field carries timeValue. The sequence
// argument is not used.
int Quillon_SendTalkAudio(Quillon_Handle handle, int64_t sequence, int mediaKind, int keyFlag,
                          const void* pcm, int length, uint64_t timeValue);
// Reports once a second the averages over the last `window` seconds.
int Quillon_SetBDCallBack(Quillon_Handle handle, int window, Quillon_BDCallBack callback,
                          void* user);
int Quillon_SetAudioEncode(Quillon_Handle handle, int rate, int channels, int framesPerSecond);
int Quillon_SetAudioDecode(Quillon_Handle handle, int rate, int channels);
// trackMask: bit 0 video, bit 1 audio.
int Quillon_StartRecord(Quillon_Handle handle, int trackMask, const char* path);
int Quillon_StopRecord(Quillon_Handle handle);

// The renderer's pull of the oldest decoded picture: 0 with a picture to give
// back through Quillon_ReleaseMediaFrame, -1 for a null record, -2 when none
// came within waitMs, -3 while play is stopped.
int Quillon_PopMediaFrame(int waitMs, Quillon_MediaFrame* frame);
void Quillon_ReleaseMediaFrame(Quillon_MediaFrame* frame);

}  // extern "C"
