#include "RotEngine.h"

#include "BranchFree.h"

#include <cmath>

namespace
{
float smoothingCoefficient (double sampleRate, double seconds) noexcept
{
    const auto exponent = (float) (-1.0 / (sampleRate * seconds));
    return 1.0f - std::exp (exponent);
}
} // namespace

// The word a 16-bit decoder would see: the sample scaled to 32767 and truncated, held in 32 bits
// so that inverting bit 15 moves the value by 32768 and the clamp then gives full scale.
float RotEngine::flipBit (float sample, int bit) noexcept
{
    const auto word = (int) (juce::jlimit (-1.0f, 1.0f, sample) * 32767.0f);
    const auto flipped = word ^ (1 << bit);
    return juce::jlimit (-1.0f, 1.0f, (float) flipped * 3.0518509e-05f);
}

void RotEngine::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    attackCoeff = smoothingCoefficient (sampleRate, 0.005);
    releaseCoeff = smoothingCoefficient (sampleRate, 0.06);
    reset();
}

void RotEngine::reset() noexcept
{
    counter = 0;
    length = 0;
    fade = 0;
    flipRate = 0.0f;
    power = 0.0f;
    kind = RotKind::bitFlip;
    capturePending = false;
    heldL = 0.0f;
    heldR = 0.0f;
    bitSpan = 3;
}

RotEngine::LengthRange RotEngine::lengthRange (RotKind kindOfEvent) noexcept
{
    switch (kindOfEvent)
    {
        case RotKind::sticky: return { 0.01, 0.08 };
        case RotKind::garble: return { 0.03, 0.3 };
        case RotKind::bitFlip: break;
    }

    return { 0.02, 0.2 };
}

void RotEngine::start (RotKind newKind, double lengthDraw, double rotDepth, bool hardEdges) noexcept
{
    kind = newKind;
    counter = 0;

    const auto range = lengthRange (kind);
    length = juce::jmax (1, (int) (((range.maximum - range.minimum) * lengthDraw + range.minimum) * sampleRate));
    fade = hardEdges ? 0 : juce::jmin (length / 2, (int) (sampleRate * 0.0015));

    if (kind == RotKind::bitFlip)
    {
        // 25 flips a second at depth 0 up to 4000 at depth 1, reaching ever higher bits.
        const auto depth = juce::jlimit (0.0, 1.0, rotDepth);
        flipRate = juce::jmin ((float) (std::pow (160.0, depth) * 25.0 / sampleRate), 0.25f);
        bitSpan = (int) std::round (depth * 12.0) + 3;
    }
    else if (kind == RotKind::sticky)
    {
        capturePending = true;
    }
}

float RotEngine::fadeGain() const noexcept
{
    if (fade <= 0)
        return 1.0f;

    if (counter < fade)
        return (float) counter / (float) fade;

    if (length - counter <= fade)
        return (float) (length - counter) / (float) fade;

    return 1.0f;
}

void RotEngine::trackPower (float left, float right) noexcept
{
    const auto p = 0.5f * (right * right + left * left);
    const auto coefficient = chooseIfGreater (p, power, attackCoeff, releaseCoeff);
    power += (p - power) * coefficient;

    // A non-finite power would make every later garble NaN; the tracker starts again instead.
    if (! std::isfinite (power))
        power = 0.0f;
}

void RotEngine::process (float& left, float& right, RandomStream& rotStream) noexcept
{
    trackPower (left, right);

    if (! isRunning())
        return;

    switch (kind)
    {
        case RotKind::garble:  garble (left, right, rotStream); break;
        case RotKind::sticky:  hold (left, right); break;
        case RotKind::bitFlip: flipBits (left, right, rotStream); break;
    }

    ++counter;
}

// An equal-power crossfade to uniform noise whose power matches the tracked power.
void RotEngine::garble (float& left, float& right, RandomStream& rotStream) noexcept
{
    const auto amplitude = std::sqrt (power) * 1.7320508f;
    const auto noiseLeft = rotStream.nextFloat();
    const auto noiseRight = rotStream.nextFloat();
    const auto g = fadeGain();
    const auto dry = std::sqrt (1.0f - g);
    const auto wet = std::sqrt (g);

    left = dry * left + wet * (2.0f * noiseLeft - 1.0f) * amplitude;
    right = dry * right + wet * (2.0f * noiseRight - 1.0f) * amplitude;
}

void RotEngine::hold (float& left, float& right) noexcept
{
    if (capturePending)
    {
        heldL = left;
        heldR = right;
        capturePending = false;
    }

    // At full gain the held pair itself: the blend's rounding would let the input show through
    // by an ulp, and a stuck decoder repeats its value exactly.
    const auto g = fadeGain();

    if (g >= 1.0f)
    {
        left = heldL;
        right = heldR;
        return;
    }

    left += (heldL - left) * g;
    right += (heldR - right) * g;
}

void RotEngine::flipBits (float& left, float& right, RandomStream& rotStream) noexcept
{
    if (! (flipRate > rotStream.nextFloat()))
        return;

    const auto bit = 3 + rotStream.nextInt (bitSpan - 2);
    auto& sample = rotStream.nextBool() ? right : left;
    sample = flipBit (sample, bit);
}
