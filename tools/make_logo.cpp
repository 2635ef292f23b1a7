// Draws the Quorvel logo (also the desktop icon): a round-trip loop around a burst of
// alternating pulses. Usage: quorvel_make_logo <output.png>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

namespace
{
// Returns a 256-pixel square ARGB image that starts fully transparent, then paints four layers in
// order: background tile, ring, arrow head and pulse trace, each later layer over the earlier
// ones.
juce::Image drawLogo()
{
    constexpr int size = 256;
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    // Shrinking by 8 on every side leaves a 240-pixel tile inside an 8-pixel transparent margin.
    const auto bounds = juce::Rectangle<float> (0.0f, 0.0f, (float) size, (float) size).reduced (8.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3f4a), bounds.getX(), bounds.getY(), juce::Colour (0xff14161b), bounds.getRight(), bounds.getBottom(), false));
    g.fillRoundedRectangle (bounds, 44.0f);
    g.setColour (juce::Colour (0x40ffffff));
    g.drawRoundedRectangle (bounds.reduced (1.5f), 43.0f, 3.0f);

    // The loop: an almost closed ring with an arrow head, the signal's way out and back in.
    const auto centre = bounds.getCentre();
    const float radius = 82.0f;
    juce::Path ring;
    // JUCE measures angles clockwise from twelve o'clock, so the arc runs from 0.55 rad round to
    // 0.25 rad short of a full turn, leaving a 0.8 rad gap at the top for the arrow head.
    ring.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, 0.55f, juce::MathConstants<float>::twoPi - 0.25f, true);
    g.setColour (juce::Colour (0xff42a2cb));
    g.strokePath (ring, juce::PathStrokeType (14.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto tipAngle = juce::MathConstants<float>::twoPi - 0.25f;
    // The tip sits 0.18 rad past the arc's end, inside the gap; the base corners lie 0.12 rad
    // before the end at radius ±20, wider than the 14-pixel stroke.
    const auto tip = centre.getPointOnCircumference (radius, tipAngle + 0.18f);
    juce::Path arrow;
    arrow.addTriangle (tip,
                       centre.getPointOnCircumference (radius - 20.0f, tipAngle - 0.12f),
                       centre.getPointOnCircumference (radius + 20.0f, tipAngle - 0.12f));
    g.fillPath (arrow);

    // The test pattern: alternating half-sine pulses of growing width.
    juce::Path pulses;
    const float left = centre.x - 58.0f, width = 116.0f, amplitude = 38.0f;
    // These are 13 boundaries on a 0 to 200 scale, giving 12 pulses; pulse k spans segments[k] to
    // segments[k+1], so the first covers 116 × 7 / 200 ≈ 4.06 pixels.
    const int segments[] = { 0, 7, 17, 29, 43, 59, 67, 79, 107, 139, 163, 179, 200 };
    pulses.startNewSubPath (left, centre.y);

    for (int k = 0; k < 12; ++k)
    {
        // Screen y grows downward, so even pulses bulge up and odd ones down.
        const float sign = (k % 2 == 0) ? -1.0f : 1.0f;
        const float x0 = left + width * (float) segments[k] / 200.0f;
        const float x1 = left + width * (float) segments[k + 1] / 200.0f;

        // The loop starts at i = 1 because the pulse's start, where the sine is zero, is already
        // the path's last point.
        for (int i = 1; i <= 16; ++i)
        {
            const float t = (float) i / 16.0f;
            pulses.lineTo (x0 + (x1 - x0) * t, centre.y + sign * amplitude * std::sin (juce::MathConstants<float>::pi * t));
        }
    }

    g.setColour (juce::Colours::white);
    g.strokePath (pulses, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    return image;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: quorvel_make_logo <output.png>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File target (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    // A JUCE FileOutputStream writes at the end of an existing file, so the old file is removed
    // first.
    target.deleteFile();
    juce::FileOutputStream stream (target);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (drawLogo(), stream))
    {
        std::cerr << "cannot write " << target.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
