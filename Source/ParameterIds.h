/*
 * Gives each parameter's ID string one constant, and the number of parameters.
 * createParameterLayout registers the parameters under these constants, and
 * ParameterPointers::entries pairs each one with the engine's member for it. The editor spells the
 * same strings out as literals, so a string changed only here would leave its lookup without a
 * parameter. A new parameter needs a constant and a higher count here, a line in the layout, and a
 * member and a table row in ParameterPointers.
 */
#pragma once

// The parameter ID strings. Hosts and saved projects find parameters by these (the VST3 ID is a
// hash of the string), so they never change.
namespace ParamIds
{
// Being inline, each constant is one object in the whole program, however many sources include it.
inline constexpr const char* clockMode     = "CLOCK_MODE";
inline constexpr const char* clockSyncDiv  = "CLOCK_SYNC_DIV";
inline constexpr const char* clockFreeRate = "CLOCK_FREE_RATE";
inline constexpr const char* seed          = "SEED";
inline constexpr const char* hardEdges     = "HARD_EDGES";
inline constexpr const char* mix           = "MIX";
inline constexpr const char* tapeEnable    = "TAPE_ENABLE";
inline constexpr const char* tapeProb      = "TAPE_PROB";
inline constexpr const char* tapeStopProb  = "TAPE_STOP_PROB";
inline constexpr const char* tapeRamp      = "TAPE_RAMP";
// The order here follows the families, not the host's numbering: the layout adds TAPE_DROP only
// after CRUSH_DITHER.
inline constexpr const char* tapeDrop      = "TAPE_DROP";
inline constexpr const char* tapeWow       = "TAPE_WOW";
inline constexpr const char* tapeHiss      = "TAPE_HISS";
inline constexpr const char* cdEnable      = "CD_ENABLE";
inline constexpr const char* cdProb        = "CD_PROB";
inline constexpr const char* cdSeverity    = "CD_SEVERITY";
inline constexpr const char* cdSegment     = "CD_SEGMENT";
inline constexpr const char* vinylEnable   = "VINYL_ENABLE";
inline constexpr const char* vinylProb     = "VINYL_PROB";
inline constexpr const char* vinylRpm      = "VINYL_RPM";
inline constexpr const char* vinylPop      = "VINYL_POP";
inline constexpr const char* vinylWear     = "VINYL_WEAR";
inline constexpr const char* vinylWarp     = "VINYL_WARP";
inline constexpr const char* packetEnable  = "PACKET_ENABLE";
inline constexpr const char* packetLoss    = "PACKET_LOSS";
inline constexpr const char* packetBurst   = "PACKET_BURST";
inline constexpr const char* packetConceal = "PACKET_CONCEAL";
inline constexpr const char* packetComfort = "PACKET_COMFORT";
inline constexpr const char* codecEnable   = "CODEC_ENABLE";
inline constexpr const char* codecMode     = "CODEC_MODE";
inline constexpr const char* codecMix      = "CODEC_MIX";
inline constexpr const char* codecNoise    = "CODEC_NOISE";
inline constexpr const char* codecMains    = "CODEC_MAINS";
inline constexpr const char* codecAgc      = "CODEC_AGC";
inline constexpr const char* crushEnable   = "CRUSH_ENABLE";
inline constexpr const char* crushBits     = "CRUSH_BITS";
inline constexpr const char* crushRate     = "CRUSH_RATE";
inline constexpr const char* crushJitter   = "CRUSH_JITTER";
inline constexpr const char* crushEnvAmt   = "CRUSH_ENV_AMT";
inline constexpr const char* crushDither   = "CRUSH_DITHER";
inline constexpr const char* rotEnable     = "ROT_ENABLE";
inline constexpr const char* rotProb       = "ROT_PROB";
inline constexpr const char* rotDepth      = "ROT_DEPTH";
inline constexpr const char* rotStick      = "ROT_STICK";
inline constexpr const char* rotGarble     = "ROT_GARBLE";

// Kept by hand, and the size of the entries table: too low a count does not compile, while too
// high a one would leave trailing rows with a null member and a null ID.
inline constexpr int numParameters = 45;
} // namespace ParamIds
