#pragma once

// The module-level tables of the N-colour builder (one build at a time).

#include <vector>

#include "norvane/ncolor/ncolorspectrum.h"

namespace ncolor {

// Ramp tables.
enum RampTable {
  kRampC = 0, kRampM, kRampY, kRampK, kRampRed, kRampGreen, kRampBlue,
  kMixCM, kMixMY, kMixYC,
  kRedOverM, kRedOverY, kMUnderRed, kYUnderRed,
  kGreenOverY, kGreenOverC, kYUnderGreen, kCUnderGreen,
  kBlueOverC, kBlueOverM, kCUnderBlue, kMUnderBlue,
  kRampTableCount
};

struct State {
  int grid = 17;
  int inkCode = 0;
  int steps = 0;
  int setCount = 0;
  int inkCount = 4;
  std::vector<double> inks;  // 7 per patch
  std::vector<double> xyz;   // 3 per patch
  std::vector<double> lab;   // 3 per patch
  std::vector<CSampledSpectrum> spectra;
  std::vector<double> ramps[kRampTableCount];  // steps x 6 each
  double paper[6] = {};
  double solidPair[3][3] = {};  // Lab of C+M, M+Y, Y+C
  double cube[128][3] = {};
  double breaks[3][5][3] = {};
  std::vector<double> pairs[3];  // N x N x 3
  double nFactor[3] = {};
};

State &S();

// Capacity of a ramp table (the K ramp keeps one entry).
inline int Capacity(int table) { return table == kRampK ? 1 : S().steps; }

// Luminance helpers of the ink model.
double YofL(double l);
double LofY(double y);

}  // namespace ncolor
