/*
 * Makes test signals, reads and writes WAV files relative to the working directory, and renders a
 * HostedPlugin block by block. render sets the layout, builds the input from a file or makeSignal,
 * applies the parameters, prepares, feeds blocks in place and releases, then measures peaks and
 * finiteness and may write the output. Audio is a vector of channels, each an equal-length vector
 * of floats.
 */
#include "TestHost.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace qv::testhost
{
std::vector<std::vector<float>> makeSignal (const std::string& name, int channels, int numSamples, double sampleRate)
{
    // Negative counts become zero, and every channel starts silent.
    std::vector<std::vector<float>> out ((size_t) std::max (0, channels), std::vector<float> ((size_t) std::max (0, numSamples), 0.0f));
    const double twoPi = 2.0 * 3.14159265358979323846;
    if (name == "silence")
        return out;
    if (name == "impulse")
    {
        for (auto& ch : out)
            if (! ch.empty())
                ch[0] = 1.0f;
        return out;
    }
    if (name == "sine")
    {
        for (auto& ch : out)
            for (size_t i = 0; i < ch.size(); ++i)
                ch[i] = (float) (0.5 * std::sin (twoPi * 440.0 * (double) i / sampleRate));
        return out;
    }
    if (name == "noise")
    {
        // A fixed seed gives the same noise on each run; channels draw from one generator in turn,
        // so they differ from each other.
        std::mt19937 rng (12345u);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        for (auto& ch : out)
            for (auto& s : ch)
                s = dist (rng);
        return out;
    }
    if (name == "clicks")
    {
        // Short decaying tone bursts every half second, alternating pitch and side.
        const int spacing = std::max (1, (int) std::lround (0.5 * sampleRate));
        // At 48 kHz, bursts start every 24000 samples and last 1440; by a burst's end the envelope
        // has fallen to exp(-6), about 0.25 % of its start.
        const int burst = std::max (1, (int) std::lround (0.03 * sampleRate));
        for (int start = 0, k = 0; start < numSamples; start += spacing, ++k)
        {
            const double hz = k % 2 == 0 ? 660.0 : 990.0;
            for (int i = 0; i < burst && start + i < numSamples; ++i)
            {
                const double env = std::exp (-6.0 * (double) i / burst);
                const float s = (float) (0.6 * env * std::sin (twoPi * hz * (double) i / sampleRate));
                for (size_t ch = 0; ch < out.size(); ++ch)
                    out[ch][(size_t) (start + i)] = s * (out.size() > 1 && (int) ch != k % 2 ? 0.5f : 1.0f);
            }
        }
        return out;
    }
    // An unknown name gives no channels, which render reports as an unknown signal.
    return {};
}

bool writeWav (const std::string& path, const std::vector<std::vector<float>>& channels, double sampleRate, std::string& error)
{
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    // The folder is made if needed and any old file is deleted, since JUCE's file output stream
    // would otherwise append to it.
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName().toStdString();
        return false;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels.size(), 32, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot create a WAV writer for " + file.getFullPathName().toStdString();
        return false;
    }
    // Released only once the writer exists, so if createWriterFor fails the unique_ptr still
    // deletes the stream.
    stream.release(); // the writer owns the stream now
    std::vector<const float*> pointers;
    for (const auto& ch : channels)
        pointers.push_back (ch.data());
    // The length comes from the first channel; the writer finalises the file when it is destroyed
    // at return.
    const int n = channels.empty() ? 0 : (int) channels[0].size();
    if (! writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), n))
    {
        error = "write failed: " + file.getFullPathName().toStdString();
        return false;
    }
    return true;
}

std::optional<std::vector<std::vector<float>>> readWav (const std::string& path, double& sampleRate, std::string& error)
{
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
    {
        error = "cannot read WAV " + file.getFullPathName().toStdString();
        return std::nullopt;
    }
    // At most 2^28 samples per channel are read, about 93 minutes at 48 kHz; longer files are cut.
    const auto n = (int) std::min<juce::int64> (reader->lengthInSamples, 1 << 28);
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, n);
    // The file's own rate goes back through sampleRate.
    reader->read (&buffer, 0, n, 0, true, true);
    sampleRate = reader->sampleRate;
    std::vector<std::vector<float>> out ((size_t) buffer.getNumChannels());
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        out[(size_t) ch].assign (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n);
    return out;
}

std::optional<RenderResult> render (HostedPlugin& plugin, const RenderOptions& options, std::string& error)
{
    if (! (options.sampleRate > 0.0) || options.blockSize < 1)
    {
        error = "the sample rate and block size must be positive";
        return std::nullopt;
    }
    if (! plugin.setLayout (options.inputChannels, options.outputChannels))
    {
        error = "the plug-in refuses " + std::to_string (options.inputChannels) + " in / "
                + std::to_string (options.outputChannels) + " out";
        return std::nullopt;
    }

    RenderResult result;
    if (! options.inputWav.empty())
    {
        double fileRate = 0.0;
        auto input = readWav (options.inputWav, fileRate, error);
        if (! input)
            return std::nullopt;
        // Input channel n takes file channel n, or the file's last channel when it has fewer, so a
        // mono file fed to 2 inputs fills both.
        result.input.assign ((size_t) options.inputChannels, {});
        for (size_t ch = 0; ch < result.input.size(); ++ch)
            result.input[ch] = (*input)[std::min (ch, input->size() - 1)];
    }
    else
    {
        // For example, 2.5 s at 48000 Hz gives 120000 samples.
        const int n = (int) std::lround (options.seconds * options.sampleRate);
        result.input = makeSignal (options.signal, options.inputChannels, n, options.sampleRate);
        if (result.input.empty())
        {
            error = "unknown signal: " + options.signal;
            return std::nullopt;
        }
    }

    // Set before prepare so processing starts with them; the first failing id stops the render
    // with setPlain's error.
    for (const auto& [id, value] : options.parameters)
        if (! plugin.setPlain (id, value, error))
            return std::nullopt;

    plugin.setOffline (options.offline);
    plugin.prepare (options.sampleRate, options.blockSize);
    const int total = result.input.empty() ? 0 : (int) result.input[0].size();
    // process works in place, so each block needs the wider side's channel count: 1 in and 2 out
    // give two channels, the second zeroed for each block.
    const int width = std::max (options.inputChannels, options.outputChannels);
    result.output.assign ((size_t) options.outputChannels, std::vector<float> ((size_t) total, 0.0f));

    std::vector<std::vector<float>> block ((size_t) width);
    for (int offset = 0; offset < total; offset += options.blockSize)
    {
        // The last block can be shorter, so 1000 samples in blocks of 512 run as 512 then 488.
        const int n = std::min (options.blockSize, total - offset);
        for (int ch = 0; ch < width; ++ch)
        {
            auto& b = block[(size_t) ch];
            b.assign ((size_t) n, 0.0f);
            if (ch < options.inputChannels)
                std::copy_n (result.input[(size_t) ch].begin() + offset, n, b.begin());
        }
        plugin.process (block);
        for (int ch = 0; ch < options.outputChannels; ++ch)
            std::copy_n (block[(size_t) ch].begin(), n, result.output[(size_t) ch].begin() + offset);
    }
    plugin.release();

    for (const auto& ch : result.input)
        for (const float s : ch)
            result.inputPeak = std::max (result.inputPeak, (double) std::abs (s));
    for (const auto& ch : result.output)
        for (const float s : ch)
        {
            // One NaN or infinity anywhere makes allFinite false for the whole render.
            result.allFinite = result.allFinite && std::isfinite (s);
            result.outputPeak = std::max (result.outputPeak, (double) std::abs (s));
        }

    // A write failure discards the rendered result and returns the error.
    if (! options.outputWav.empty() && ! writeWav (options.outputWav, result.output, options.sampleRate, error))
        return std::nullopt;
    return result;
}
} // namespace qv::testhost
