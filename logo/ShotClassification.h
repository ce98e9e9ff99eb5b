#pragma once
#include <vector>

#include "core/FrameCues.h"
#include "core/ShotClassifier.h"

struct RecordingAnalyzer;
struct ShotRecord;
struct BorderClass;
class ShotClassifier;

// Marks every shot as commercial or not with the classifier chosen for the recording.
void ClassifyShots(RecordingAnalyzer& analyzer);

// Fills the classifier's featureVectors, one per shot (numbers as in the .clf files):
//  1-6   the shot's border class length, cut density, alpha logo match, whether its edge
//        logo match is below the recording's threshold, closeness to its class centre, motion;
//  7-12  features 1-6 of the previous shot, 13-18 of the next (its own at either end);
//  19/20 black frames in the second before the shot and its first two frames / in its last
//        two frames and the second after it;
//  21/22 silent frames in the same windows (without audio: features 19/20 again, since
//        broadcasters put both into every gap);
//  23    the shot's mean loudness in dB above the recording's median frame (0 without audio);
//  24/25 its cut density and motion as a ratio to the recording's length-weighted median;
//  26    its length in seconds;
//  27    rhythm: at the gap (a run of black or silent frames) that meets the shot's start or
//        end, the number of other gap starts within a minute that lie a multiple of 5 s
//        between 10 and 60 s away, within 0.4 s (the larger of the two edges; 0 with no gap);
//  28    the number of gaps that start within a minute of the shot's middle;
//  29/30 features 23/24 of the previous shot, 31/32 of the next (its own at either end);
//  33    the share of the gaps that start within a minute of the shot's middle that have
//        another gap start there a multiple of 5 s from 10 to 60 s away, within 0.4 s (0
//        without gaps): how much the shot's surroundings beat like a break of spots;
//  34/35 features 23/24 averaged over the frames from 10 s before the shot to 10 s after it
//        (each shot there weighted by its frames inside that span): a single programme shot
//        that is loud or fast-cut stands among shots that are not, a spot among spots;
//  36    how colourful its pictures are (their chroma's mean distance from grey) as a ratio
//        to the recording's length-weighted median, each plus 1 (1 where not measured);
//  37    their mean luma minus the recording's median (0 where not measured);
//  38    the distance of their mean tint (U, V) from the recording's median tint (0 where not
//        measured): a programme keeps its grading, spots bring their own;
//  39    feature 36 averaged over the surroundings as 34 and 35;
//  40    feature 4 averaged the same way: the share of the frames within 10 s whose logo is
//        missing. Fast-cut programme under the channel's logo stays at 0, where one shot alone
//        is too short and busy to tell from a spot.
// A shot without a valid border class (fewer than 3 shots) is measured against one class
// that spans the whole recording. Without cues (none given) features 19-23, 27, 28 and 33 are 0.
// Fills features 34, 35, 39 and 40 of `vectors` (one per shot of `shots`, with features 4,
// 23, 24 and 36 set) from those of the shots around each. The offline trainer derives them the
// same way from feature files written before they existed.
void AddSurroundingFeatures(std::vector<FeatureVector>& vectors, const std::vector<ShotRecord>& shots,
                            double framesPerSecond);

void BuildFeatureVectors(ShotClassifier& classifier, const std::vector<ShotRecord>& shots,
                         const std::vector<BorderClass>& borderClasses, double kmeanLogoConfidence,
                         const FrameCues& cues = {});
