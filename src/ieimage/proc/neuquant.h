#pragma once
// NeuQuant: the Kohonen-network colour quantizer (Dekker, 1994) with a network
// of N neurons, one per palette entry. Integer arithmetic throughout, so the
// palette depends only on the image and the settings.
#include <cstdint>
#include <vector>

#include "ieimage/core/ieutils.h"

class TIEBitmap;

class TIENeuQuant {
public:
  // Learns an N-entry palette from an ie24RGB bitmap and writes it into
  // palette[0..N-1] in neuron order. quality: -1 picks the sample factor from
  // the image size, else 0..100 (100 samples every pixel).
  TIENeuQuant(TIEBitmap& bitmap, TRGB* palette, int quality, int N);
  // Palette index of the neuron nearest to the colour.
  int Index(TRGB color) const;
  int GetSampleFactor() const { return FSampleFac; }

  // The sample factor for an image of pixels pixels at a quality setting.
  static int SampleFactor(int64_t pixels, int quality);

private:
  struct TNeuron {
    int32_t b, g, r, index;
  };
  void Learn(TIEBitmap& bitmap);
  int Contest(int b, int g, int r);
  void AlterSingle(int alpha, int i, int b, int g, int r);
  void AlterNeighbours(int rad, int i, int b, int g, int r);
  void Unbias();
  void BuildIndex();

  int FNetSize, FMaxNetPos, FInitRad, FInitRadius, FSampleFac;
  std::vector<TNeuron> FNetwork;
  std::vector<int32_t> FBias, FFreq, FRadPower;
  int32_t FNetIndex[256] = {};
};
