/*
 * Holds the parameters, the presets and the engine stages, along with the delay lines and
 * positions that must survive from one audio block to the next. The host can move a parameter at
 * any moment, so the settings are taken as a BlockSettings snapshot and handed by const reference
 * to the methods that reset, configure and run the engine. A block is worked through in slices,
 * whose loops pass per-sample values on through sliceValues. The public atomics carry single
 * values between the processor's threads and the editor.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

#include <juce_dsp/juce_dsp.h>

#include "FactoryPresets.h"
#include "HalvanePresetManager.h"
#include "ParameterLayout.h"
#include "ParameterPointers.h"
#include "engine/CdSkipEngine.h"
#include "engine/ClickSynth.h"
#include "engine/CodecStage.h"
#include "engine/CrusherBitStage.h"
#include "engine/CrusherRateStage.h"
#include "engine/EventClock.h"
#include "engine/EventScheduler.h"
#include "engine/HistoryBuffer.h"
#include "engine/LineNoise.h"
#include "engine/LockedGroove.h"
#include "engine/PacketLossEngine.h"
#include "engine/PitchModulation.h"
#include "engine/RandomStreams.h"
#include "engine/ReadHead.h"
#include "engine/RotEngine.h"
#include "engine/TapeDarkening.h"
#include "engine/TapeDropout.h"
#include "engine/TapeHiss.h"
#include "engine/TapeTransport.h"
#include "engine/VinylNoise.h"
#include "engine/VinylWarp.h"
#include "engine/WowFlutter.h"

class KestruneAudioProcessor : public juce::AudioProcessor
{
public:
    KestruneAudioProcessor();
    ~KestruneAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    // Called on the audio thread, so it must not wait or allocate. Overriding the float version
    // alone would hide the base class's double overloads, which the using lines below bring back.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // The host still compensates for the reported latency during bypass, so the signal has to come
    // out delayed by the same amount or it would run ahead of other tracks.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState apvts;
    // Its initialiser uses apvts, so it must stay declared after it: members are constructed in
    // declaration order.
    HalvanePresetManager presetLibrary { apvts, "Halvane Kestrune" };
    PresetCategoryList presetCategories;
    std::atomic<int> activityMask { 0 };
    std::atomic<bool> showTooltips { false };
    std::atomic<int> languageIndex { 0 };
    // Counts the states restored into this processor. A restore may come on any thread; an open
    // editor polls the count to tell its page to read the settings and the preset name again.
    std::atomic<juce::uint32> stateRestoreCount { 0 };
    ParameterPointers params;

    // Engine members, constructed in this order and destroyed in reverse.
    HistoryBuffer history;
    ReadHead readHead;
    EventClock eventClock;
    RandomStreams randomStreams;
    TapeTransport tapeTransport;
    TapeDropout tapeDropout;
    TapeDarkening tapeDarkening;
    WowFlutter wowFlutter;
    TapeHiss tapeHiss;
    VinylNoise vinylNoise;
    LineNoise lineNoise;
    VinylWarp vinylWarp;
    CdSkipEngine cdEngine;
    LockedGroove lockedGroove;
    ClickSynth clickSynth;
    RotEngine rotEngine;
    PacketLossEngine packetLoss;
    CodecStage codecStage;
    CrusherRateStage crushRate;
    CrusherBitStage crushBits;
    // A default-constructed mixer has room for no wet latency at all. JUCE fixes that capacity in
    // the constructor, so more room means a new mixer.
    juce::dsp::DryWetMixer<float> dryWet;
    juce::AudioBuffer<float> dryDelay;
    int dryDelayIndex = 0;
    int latencySamples = 0;
    int lastSeed = 0;
    double lastReadSpeed = 1.0;
    double tapeResyncLag = 12000.0;
    juce::AudioBuffer<float> bypassDelay;
    juce::AudioBuffer<float> scratchBuffer;

    // What one loop over a slice hands on to the next, per sample; sized in prepareToPlay.
    struct SliceValues
    {
        void setSize (int maximumBlockSize);

        PitchModulation pitchModulation;
        std::vector<float> vinylBed, lineNoise, lineLeft, lineRight;
        // A char for each sample gives every flag its own byte, where std::vector<bool> would pack
        // them into bits.
        std::vector<char> packetLost;
        CodecStage::RunBuffers codecBuffers;
        CrusherBitStage::RunBuffers crusherBuffers;
    };

    SliceValues sliceValues;
    int bypassDelayIndex = 0;
    bool wasBypassed = false;

private:
    // Incomplete here, which is enough for the references and the return type below, but a data
    // member of this type would not compile.
    struct BlockSettings;

    static constexpr int minimumMixerLatency = 8192;

    void resetEngine (const BlockSettings& settings);
    void prepareDelayOnly (int maximumBlockSize);
    // A slice must not be longer than the size sliceValues was given in prepareToPlay.
    int processSlice (juce::AudioBuffer<float>& buffer, const BlockSettings& settings, int sliceOffset);
    void flushBypassDelay();
    // An exception leaving a noexcept method ends the whole host process through std::terminate,
    // so nothing that may throw, allocation included, belongs in these methods.
    BlockSettings snapshotParameters() const noexcept;
    SchedulerSettings snapshotSchedulerSettings (const BlockSettings& frame) const noexcept;
    int runTicksAt (int t, int nextTick, const BlockSettings& settings) noexcept;
    void runGenerators (int numSamples) noexcept;
    int runPacketStage (int numSamples, bool packetEnabled) noexcept;
    void runCrusher (float* left, float* right, int numSamples) noexcept;
    void applyBlockSettings (const BlockSettings& settings) noexcept;
    void reseedStreams (int seed) noexcept;
    double nextReadSpeed (bool hardEdges) noexcept;
    bool loopPlaying() const noexcept;
    void fillBypassDelayFromHistory() noexcept;
    void delayDry (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output) noexcept;
    void sanitiseInput (juce::AudioBuffer<float>& buffer) const noexcept;
    // With mono in and stereo out the second channel arrives with undefined content, since JUCE
    // fills only the channels that have an input.
    void clearUnusedOutputs (juce::AudioBuffer<float>& buffer) const noexcept;

    int preparedBlockSize = 0;
    // In samples: 8192 is about 171 ms at 48 kHz.
    int dryWetCapacity = minimumMixerLatency;

    // Prepared at a rate the engine does not run at: every block is the latency-matched delay.
    bool delayOnly = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestruneAudioProcessor)
};
