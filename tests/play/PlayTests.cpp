// tonewell-render --play heard at the sound server: parecord records the monitor of the
// server's default sink while the tool plays. Wine's own audio path drops sound on a small,
// busy machine, more or less from play to play, so the recording is held to what is ours:
// each channel at its frequency and level over the stretches heard whole, and the length heard
// against the platform's own playback of the same tone from a WAV file in the same run. What
// the filter hands the renderer is checked on its own (RendererTests.cpp). The server going
// away ends a play with exit code 5, and the next play works once it is back.
#include <gtest/gtest.h>

#include <functional>
#include <cstdio>
#include <cstdlib>

#include "play/ToneAnalysis.h"
#include "play/UnixCommand.h"
#include "render/RenderFixture.h"
#include "render/WavReader.h"

namespace
{
const DWORD kRender = 5;
const DWORD kTailMs = 1500;
// A play of ours is as good as the platform's when it is heard at least as long as the
// platform's playback of the same tone, less this; the best of up to kRounds each counts.
const double kShorterThanPlatform = 0.15;
const int kRounds = 3;
// How far each channel's level over the blocks heard whole may be from the tone's.
const double kLevelTolerance = 0.01;

// A finding's faults, one to a line, for a message.
std::string FaultLines(const CToneFinding& f)
{
    std::string lines;
    for (const std::string& fault : f.faults)
        lines += "\n  " + fault;
    return lines;
}

class PlayTool : public RenderTool
{
protected:
    void SetUp() override
    {
        RenderTool::SetUp();
        if (RunUnix(m_dir.Path(), "reach", "pactl info") != 0)
        {
            // scripts/test.sh starts a server of its own; without it there is nothing to hear.
            if (getenv("TW_SOUND_SERVER") != nullptr)
                FAIL() << "scripts/test.sh started a sound server, but pactl does not reach it:\n"
                       << ReadBytes(m_dir / L"reach.log");
            GTEST_SKIP() << "no PulseAudio server is reachable (scripts/test.sh starts one)";
        }
    }

    // parecord on the monitor of the default sink. An idle sink passes nothing to its monitor,
    // and one that starts with the play passes its start late: a stream of silence keeps the
    // sink running from before the play, and the play begins once the recording grows (a new
    // recording: the one of a play before is removed first).
    void StartRecording()
    {
        const int nExit = RunUnix(m_dir.Path(), "record-start",
                                  "rm -f rec.wav\n"
                                  "pacat --playback --raw --format=s16le --rate=48000 --channels=2 /dev/zero & "
                                  "echo $! > zero.pid\n"
                                  "parecord --device=@DEFAULT_MONITOR@ --latency-msec=20 --file-format=wav "
                                  "--format=s16le --rate=48000 --channels=2 rec.wav & echo $! > rec.pid\n"
                                  "for i in $(seq 100); do [ $(stat -c %s rec.wav 2>/dev/null || echo 0) -gt 96000 ] && "
                                  "exit 0; sleep 0.05; done; exit 1");
        ASSERT_EQ(nExit, 0) << ReadBytes(m_dir / L"record-start.log");
    }

    // The sink's monitor passes what the sink played in blocks, some time after it was
    // played: the recording goes on a while after the play ended.
    CWavContent StopRecording()
    {
        Sleep(kTailMs);
        const int nExit = RunUnix(m_dir.Path(), "record-stop",
                                  "kill $(cat zero.pid); p=$(cat rec.pid); kill -INT $p\n"
                                  "for i in $(seq 100); do kill -0 $p 2>/dev/null || exit 0; sleep 0.05; done; exit 1");
        EXPECT_EQ(nExit, 0) << ReadBytes(m_dir / L"record-stop.log");
        return ReadWav(ReadBytes(m_dir / L"rec.wav"));
    }

    // A play heard at the server: the program's run, the recording and what it holds of the tones.
    struct CHeardPlay
    {
        CToolRun run;
        CWavContent wav;
        CToneFinding f;
    };

    CHeardPlay Heard(const std::function<CToolRun()>& fnPlay, const std::vector<CTone>& tones)
    {
        CHeardPlay play;
        StartRecording();
        play.run = fnPlay();
        play.wav = StopRecording();
        play.f = play.wav.error.empty() ? FindTone(play.wav, tones) : CToneFinding{};
        return play;
    }

    // Our play and the platform's playback of the same tone, each heard the longest of up to
    // kRounds; rounds stop once ours is as good as the platform's.
    struct CComparedPlay
    {
        CHeardPlay ours, platform;
    };

    CComparedPlay PlayBesidePlatform(const std::vector<std::wstring>& toneArgs, double dblSeconds,
                                     const std::vector<CTone>& tones)
    {
        CComparedPlay best;
        // The control: the same tone rendered to a file, played by the platform's graph.
        std::vector<std::wstring> fileArgs = toneArgs;
        fileArgs.insert(fileArgs.end(), {L"-d", std::to_wstring(dblSeconds), L"-q", L"control.wav"});
        const CToolRun file = Render(fileArgs);
        EXPECT_EQ(file.dwExit, 0u) << Printed(file);
        std::vector<std::wstring> playArgs = {L"--play"};
        playArgs.insert(playArgs.end(), toneArgs.begin(), toneArgs.end());
        playArgs.insert(playArgs.end(), {L"-d", std::to_wstring(dblSeconds)});
        for (int nRound = 1; nRound <= kRounds; ++nRound)
        {
            CHeardPlay ours = Heard([&] { return Render(playArgs); }, tones);
            CHeardPlay platform = Heard(
                [&] {
                    return RunProgram(BinDir() + L"\\playwav.exe", {m_dir / L"control.wav", std::to_wstring(dblSeconds)},
                                      m_dir.Path());
                },
                tones);
            std::printf("[play] round %d: ours heard %.3f s in %zu broken blocks, the platform's %.3f s in %zu\n",
                        nRound, ours.f.dblHeard, ours.f.faults.size(), platform.f.dblHeard, platform.f.faults.size());
            if (nRound == 1 || ours.f.dblHeard > best.ours.f.dblHeard || ours.run.dwExit != 0)
                best.ours = ours;
            if (nRound == 1 || platform.f.dblHeard > best.platform.f.dblHeard)
                best.platform = platform;
            if (best.ours.run.dwExit != 0 || best.ours.f.dblHeard >= best.platform.f.dblHeard - kShorterThanPlatform)
                break;
        }
        return best;
    }

    // Our play heard as well as the platform's, each channel at its level.
    void ExpectAsGoodAsPlatform(const CComparedPlay& play, const std::vector<CTone>& tones)
    {
        ASSERT_EQ(play.ours.run.dwExit, 0u) << Printed(play.ours.run);
        ASSERT_EQ(play.platform.run.dwExit, 0u) << Printed(play.platform.run);
        ASSERT_TRUE(play.ours.wav.error.empty()) << play.ours.wav.error;
        ASSERT_TRUE(play.ours.f.bFound) << "the recording of " << play.ours.wav.Frames() << " frames holds no tone";
        EXPECT_GE(play.ours.f.dblHeard, play.platform.f.dblHeard - kShorterThanPlatform)
            << "ours broke in " << play.ours.f.faults.size() << " blocks of 10 ms:" << FaultLines(play.ours.f)
            << "\nthe platform's in " << play.platform.f.faults.size() << ":" << FaultLines(play.platform.f);
        for (size_t ch = 0; ch < tones.size(); ++ch)
            EXPECT_NEAR(play.ours.f.levels[ch], tones[ch].dblLevel, kLevelTolerance * tones[ch].dblLevel)
                << "channel " << ch;
    }

    // The test scripts' server, stopped or started again by its script.
    int Server(const char* pszVerb)
    {
        return RunUnix(m_dir.Path(), std::string("server-") + pszVerb, std::string("bash \"$TW_PULSE_SCRIPT\" ") + pszVerb);
    }
};

struct CPlayCase
{
    const char* pszName;
    std::vector<std::wstring> args;
    double dblSeconds;
    std::vector<CTone> tones;
};

void PrintTo(const CPlayCase& c, std::ostream* os)
{
    *os << c.pszName;
}

const CPlayCase kPlayCases[] = {
    {"DefaultToneThreeSeconds", {}, 3.0, {kDefaultTone, kDefaultTone}},
    {"ToneAndLevelPerChannel",
     {L"--tone", L"0:441:-12", L"--tone", L"1:1500:-3"},
     2.5,
     {DbTone(441, -12), DbTone(1500, -3)}},
};

class PlayCases : public PlayTool, public testing::WithParamInterface<CPlayCase>
{
};

TEST_P(PlayCases, TheServerHearsTheToneAsWellAsThePlatformsOwnPlayback)
{
    const CPlayCase& c = GetParam();
    std::vector<std::wstring> toneArgs = {L"-r", L"48000"};
    toneArgs.insert(toneArgs.end(), c.args.begin(), c.args.end());
    const CComparedPlay play = PlayBesidePlatform(toneArgs, c.dblSeconds, c.tones);
    ExpectAsGoodAsPlatform(play, c.tones);
    char szSummary[64];
    snprintf(szSummary, sizeof(szSummary), "Played %.1f s of 2 channels, 16-bit PCM at 48000 Hz, on ", c.dblSeconds);
    EXPECT_EQ(play.ours.run.out.rfind(szSummary, 0), 0u) << play.ours.run.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayCases, testing::ValuesIn(kPlayCases),
                         [](const testing::TestParamInfo<CPlayCase>& info) { return info.param.pszName; });

// Without a duration the play goes on until Ctrl+C, which ends it as a person ends it: with the
// summary and exit code 0.
TEST_F(PlayTool, CtrlCEndsAPlayWithoutDuration)
{
    bool bSent = false;
    const CToolRun run = RunRender({L"--play"}, m_dir.Path(), [&](const PROCESS_INFORMATION& pi) {
        Sleep(2000);
        bSent = SendCtrlC(pi.dwProcessId);
    });
    ASSERT_TRUE(bSent);
    EXPECT_EQ(run.dwExit, 0u) << Printed(run);
    EXPECT_EQ(run.out.rfind("Played ", 0), 0u) << run.out;
    EXPECT_NE(run.err.find("(Ctrl+C ends)"), std::string::npos) << run.err;
}

// The server going away while the tool plays: the play ends within 2 s with exit code 5 and
// says why; once the server is back, the next play works.
TEST_F(PlayTool, ServerGoingAwayEndsThePlay)
{
    if (getenv("TW_PULSE_SCRIPT") == nullptr)
        GTEST_SKIP() << "the server is not the test scripts' own, so it is not stopped here";
    ULONGLONG tStopped = 0;
    int nStopped = -1;
    const CToolRun run = RunRender({L"--play", L"-d", L"30"}, m_dir.Path(), [&](const PROCESS_INFORMATION&) {
        Sleep(2500);
        nStopped = Server("stop");
        tStopped = GetTickCount64();
    });
    const ULONGLONG tEnded = GetTickCount64();
    const int nStarted = Server("start");
    ASSERT_EQ(nStopped, 0) << ReadBytes(m_dir / L"server-stop.log");
    ASSERT_EQ(nStarted, 0) << ReadBytes(m_dir / L"server-start.log");
    EXPECT_EQ(run.dwExit, kRender) << Printed(run);
    EXPECT_LT(tEnded - tStopped, 2000u) << Printed(run);
    EXPECT_NE(run.err.find("the sound device went away after"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Played"), std::string::npos) << run.out;

    const CComparedPlay again = PlayBesidePlatform({L"-r", L"48000"}, 1.5, {kDefaultTone, kDefaultTone});
    ExpectAsGoodAsPlatform(again, {kDefaultTone, kDefaultTone});
}
}
