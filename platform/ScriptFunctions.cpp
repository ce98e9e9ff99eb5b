/*
 * Runs the functions a script can call. CallScriptFunction looks the name up in kFunctions, sorts
 * the written arguments into one slot per parameter of the parsed signature, and hands the slots
 * to the implementation as a FunctionCall. An implementation fetches what it needs by parameter
 * name and reports errors as a ScriptError that carries the function's name and the place of the
 * call. The table and the parsed signatures are parallel lists joined by index. A new function
 * takes an implementation and a row in the table.
 */
#include "platform/ScriptFunctions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numeric>
#include <strings.h>

#include "mediatypes/tzColorType.h"
#include "platform/MediaSource.h"
#include "platform/Script.h"
#include "platform/ScriptClips.h"
#include "platform/Subtitle.h"

namespace {

// ---- the functions -------------------------------------------------------------------

// A message of a lower layer without its own "Component: " prefix, so that the script
// function's name leads it.
std::string WithoutComponent(const std::string& message) {
  size_t colon = message.find(": ");
  if (colon == std::string::npos || colon == 0) return message;
  // Only a single word of letters, digits and underscores counts as a component: "Reader: no data"
  // becomes "no data", while "cannot read: no data" stays whole because of the space before the
  // colon.
  for (size_t i = 0; i < colon; ++i)
    if (!std::isalnum(static_cast<unsigned char>(message[i])) && message[i] != '_') return message;
  return message.substr(colon + 2);
}

// Shared by the media source functions, whose signatures name the path parameter differently. The
// resolved path is noted before the open is tried, so a file that cannot be opened has been noted
// too.
ScriptValue OpenMedia(FunctionCall& call, const char* pathParameter) {
  std::string path = call.env.ResolvePath(call.String(pathParameter));
  NoteScriptFileRead(path);
  MediaSourceOptions options = call.env.MediaOptions();
  // Without the argument the environment's own thread setting stays in force; a negative count is
  // raised to 0.
  if (call.Has("threads")) options.decoderThreads = std::max(0, call.Int("threads", 1));
  std::string error;
  ClipPtr clip = OpenMediaClip(path, options, &error);
  // The resolved path is put in the message when the lower layer gave none, as it may differ from
  // what the script says.
  if (!clip) call.Fail(WithoutComponent(error.empty() ? "cannot open '" + path + "'" : error));
  return clip;
}
ScriptValue DirectShowSourceFunction(FunctionCall& call) { return OpenMedia(call, "filename"); }
ScriptValue FFVideoSourceFunction(FunctionCall& call) { return OpenMedia(call, "source"); }

ScriptValue AviSourceFunction(FunctionCall& call) {
  std::string error;
  const std::string path = call.env.ResolvePath(call.String("filename"));
  NoteScriptFileRead(path);
  // The opener is installed by the program at run time; without one, the call ends in a script
  // error instead of a call through null.
  const AviClipOpener open = InstalledAviClipOpener();
  if (!open) call.Fail("this program reads no AVI files");
  ClipPtr clip = open(path, &error);
  if (!clip) call.Fail(error);
  return clip;
}

// Plug-ins are built in here; naming one is accepted and changes nothing.
ScriptValue LoadPluginFunction(FunctionCall&) { return {}; }

ScriptValue ImportFunction(FunctionCall& call) {
  NoteScriptFileRead(call.env.ResolvePath(call.String("path")));
  // Hands on the path as the script wrote it, with the call's name and place for open errors. The
  // value of the imported script becomes the value of the call, so an imported clip can be
  // assigned or, as a bare statement, land in `last`.
  return call.env.EvaluateFile(call.String("path"), call.name, &call.where);
}

// A frame rate given as a float: exact for whole numbers; 29.97, 23.976, 59.94 and their
// like are taken for the NTSC rates n*1000/1001.
void SetRate(ClipInfo& info, double fps) {
  // The tolerance absorbs rounding in the script's arithmetic; 25.0 becomes 25/1.
  if (std::fabs(fps - std::round(fps)) < 1e-9) {
    info.rateNum = int(std::lround(fps)), info.rateDen = 1;
    return;
  }
  // For 29.97 the product is 29999.97, which rounds to 30000; being a multiple of 1000, it gives
  // the rate 30000/1001.
  long ntsc = std::lround(fps * 1001.0);
  if (ntsc % 1000 == 0 && std::fabs(double(ntsc) / 1001.0 - fps) < 5e-5) {
    info.rateNum = int(ntsc), info.rateDen = 1001;
    return;
  }
  // Other rates are taken to six decimals and reduced: 12.5 becomes 12500000/1000000, and dividing
  // by the gcd 500000 leaves 25/2.
  long num = std::lround(fps * 1000000.0), den = 1000000, g = std::gcd(num, den);
  info.rateNum = int(num / g), info.rateDen = int(den / g);
}

// Settles the format in layers: built-in defaults, then the whole format of a template clip, then
// each argument given. The checks come after the layers, so they also cover values taken from the
// template.
ScriptValue BlankClipFunction(FunctionCall& call) {
  ClipInfo info;
  info.width = 640, info.height = 480, info.frameCount = 240, info.rateNum = 24, info.rateDen = 1;
  info.colorType = tzColorType::YV12;
  if (call.Has("clip")) info = call.Clip("clip")->Info();
  info.frameCount = call.Int("length", info.frameCount);
  info.width = call.Int("width", info.width);
  info.height = call.Int("height", info.height);
  if (call.Has("pixel_type")) {
    std::string type = call.String("pixel_type");
    if (strcasecmp(type.c_str(), "YV12") == 0) info.colorType = tzColorType::YV12;
    else if (strcasecmp(type.c_str(), "YUY2") == 0) info.colorType = tzColorType::YUY2;
    else call.Fail("pixel_type must be \"YV12\" or \"YUY2\", not \"" + type + "\"");
  }
  if (call.Has("fps")) {
    double fps = call.Float("fps", 24.0);
    // Written as a negated range so that NaN fails as well. The upper bound keeps the conversions
    // of a whole rate to int within range.
    if (!(fps > 0.0 && fps <= 1000000.0)) call.Fail("invalid arguments: fps must be positive");
    if (call.Has("fps_denominator")) {
      int den = call.Int("fps_denominator", 1);
      // With a denominator the two numbers form the exact fraction, so fps=30000 and
      // fps_denominator=1001 give 30000/1001. A fractional fps would lose its decimals in the
      // conversion to int, hence the error.
      if (den <= 0 || fps != std::floor(fps)) call.Fail("invalid arguments: fps_denominator needs a whole fps");
      info.rateNum = int(fps), info.rateDen = den;
    } else {
      SetRate(info, fps);
    }
  }
  // Zero is allowed and makes an empty clip.
  if (info.frameCount < 0) call.Fail("invalid arguments: length is negative");
  if (info.width <= 0 || info.height <= 0 || info.width > 16384 || info.height > 16384)
    call.Fail("invalid arguments: the size must lie between 1x1 and 16384x16384");
  // Both formats share chroma between two neighbouring pixels of a row, and YV12 between two rows
  // as well. So 640x479 passes as YUY2 and fails as YV12.
  if (info.width % 2 != 0 || (info.colorType == tzColorType::YV12 && info.height % 2 != 0))
    call.Fail("invalid arguments: " + DescribeClipFormat(info) + " needs an even width" +
              (info.colorType == tzColorType::YV12 ? " and height" : ""));
  YuvColor color = RgbToYuv(uint32_t(call.Int("color", 0)));
  // Takes precedence over color when both are given. The low three bytes are used from high to
  // low, so 0x108040 gives 0x10, 0x80 and 0x40.
  if (call.Has("color_yuv")) {
    uint32_t yuv = uint32_t(call.Int("color_yuv", 0));
    color = {uint8_t(yuv >> 16), uint8_t(yuv >> 8), uint8_t(yuv)};
  }
  return ClipPtr(std::make_shared<BlankClip>(info, color));
}

// Trim(first, last): last 0 runs to the end, a negative last is a frame count. The named
// forms end (the last frame, inclusive) and length (a frame count) have no such special
// values. Frames past the end are cut off; a first frame at or past the end gives an
// empty clip.
ScriptValue TrimFunction(FunctionCall& call) {
  ClipPtr clip = call.Clip("clip");
  // Kept in 64 bits because first - last and last + 1 can leave the int range, for instance when
  // last_frame is INT_MAX.
  const int64_t frames = clip->Info().frameCount;
  const int64_t first = call.Int("first_frame", 0);
  int given = int(call.Has("last_frame")) + int(call.Has("end")) + int(call.Has("length"));
  if (given > 1) call.Fail("invalid arguments: give only one of last_frame, end and length");
  if (first < 0) call.Fail("invalid arguments: first frame " + std::to_string(first) + " is negative");
  int64_t end = frames;  // one past the last frame
  if (call.Has("last_frame")) {
    int64_t last = call.Int("last_frame", 0);
    // Trim(10, -5) ends at 15 and keeps frames 10 to 14; Trim(10, 19) ends at 20 and keeps 10 to
    // 19. With 0 neither branch applies and end stays at the clip's frame count.
    if (last < 0) end = first - last;
    else if (last > 0) end = last + 1;
    // Just a positive value is a frame number that can lie before the first frame; Trim(10, 0) and
    // Trim(10, -5) are valid.
    if (last > 0 && last < first)
      call.Fail("invalid arguments: last frame " + std::to_string(last) + " lies before first frame " +
                std::to_string(first));
  } else if (call.Has("end")) {
    // Here 0 is an ordinary frame number: Trim(0, end=0) keeps one frame, where Trim(0, 0) keeps
    // the whole clip.
    int64_t last = call.Int("end", 0);
    if (last < first)
      call.Fail("invalid arguments: end " + std::to_string(last) + " lies before first frame " + std::to_string(first));
    end = last + 1;
  } else if (call.Has("length")) {
    int64_t length = call.Int("length", 0);
    if (length < 0) call.Fail("invalid arguments: length is negative");
    end = first + length;
  }
  // For a clip of 100 frames, Trim(90, length=20) asks for an end of 110, is cut to 100 and yields
  // 10 frames. A first frame of 150 yields a count of 0, with the start pulled back to 100.
  end = std::min(end, frames);
  int count = first >= frames ? 0 : int(std::max<int64_t>(0, end - first));
  return TrimClip::Make(clip, int(std::min(first, frames)), count);
}

ScriptValue SubtitleFunction(FunctionCall& call) {
  // The fallbacks come from the style itself, so the defaults of captions are kept in
  // SubtitleStyle and not repeated here.
  SubtitleStyle style;
  style.x = call.Float("x", style.x);
  style.y = call.Float("y", style.y);
  style.size = call.Float("size", style.size);
  // Script integers are signed, so the colour passes through int and back to unsigned.
  style.textColor = uint32_t(call.Int("text_color", int(style.textColor)));
  style.haloColor = uint32_t(call.Int("halo_color", int(style.haloColor)));
  style.firstFrame = call.Int("first_frame", style.firstFrame);
  style.lastFrame = call.Int("last_frame", style.lastFrame);
  // "font" is accepted for older scripts; captions always use the built-in font.
  std::string error;
  ClipPtr clip = MakeSubtitleClip(call.Clip("clip"), call.String("text"), style, &error);
  if (!clip) call.Fail(error);
  return clip;
}

ScriptValue WidthFunction(FunctionCall& call) { return call.Clip("clip")->Info().width; }
ScriptValue HeightFunction(FunctionCall& call) { return call.Clip("clip")->Info().height; }
ScriptValue FrameCountFunction(FunctionCall& call) { return call.Clip("clip")->Info().frameCount; }
ScriptValue FrameRateFunction(FunctionCall& call) {
  const ClipInfo& info = call.Clip("clip")->Info();
  // Divided as doubles, since 30000 / 1001 in ints would give 29.
  return double(info.rateNum) / double(info.rateDen);
}

constexpr const char* kMediaSignature = "source:string;track:int:opt;cache:bool:opt;threads:int:opt";

// The order of parameters in a signature is the order of positional arguments, and implementations
// look parameters up by exactly the spelling used here. A leading clip without "opt" makes the
// function fall back on `last`. The clip of BlankClip is optional, so `last` is not used as its
// template, and BlankClip(100) fails because 100 lands in the clip slot; the length must be named.
constexpr ScriptFunction kFunctions[] = {
    {"DirectShowSource", "filename:string;audio:bool:opt;video:bool:opt", DirectShowSourceFunction},
    {"FFMpegSource", kMediaSignature, FFVideoSourceFunction},
    {"FFMpegSource2", kMediaSignature, FFVideoSourceFunction},
    {"FFVideoSource", kMediaSignature, FFVideoSourceFunction},
    {"AVISource", "filename:string;audio:bool:opt", AviSourceFunction},
    {"LoadPlugin", "path:string", LoadPluginFunction},
    {"Import", "path:string", ImportFunction},
    {"BlankClip",
     "clip:clip:opt;length:int:opt;width:int:opt;height:int:opt;pixel_type:string:opt;fps:float:opt;"
     "fps_denominator:int:opt;color:int:opt;color_yuv:int:opt",
     BlankClipFunction},
    {"Trim", "clip:clip;first_frame:int;last_frame:int:opt;end:int:opt;length:int:opt;pad:bool:opt", TrimFunction},
    {"Subtitle",
     "clip:clip;text:string;x:float:opt;y:float:opt;first_frame:int:opt;last_frame:int:opt;font:string:opt;"
     "size:float:opt;text_color:int:opt;halo_color:int:opt",
     SubtitleFunction},
    {"Width", "clip:clip", WidthFunction},
    {"Height", "clip:clip", HeightFunction},
    {"FrameCount", "clip:clip", FrameCountFunction},
    {"FrameRate", "clip:clip", FrameRateFunction},
};
constexpr size_t kFunctionCount = sizeof kFunctions / sizeof kFunctions[0];

// ---- signatures and argument matching ------------------------------------------------

std::vector<ScriptParameter> ParseSignature(const char* signature) {
  std::vector<ScriptParameter> parameters;
  std::string text = signature;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    start = end + 1;
    // For "last_frame:int:opt" the colons are at 10 and 14, so the type is the 3 characters from
    // 11. Without a second colon c2 is npos, the type runs to the end of the item and the
    // parameter is required.
    size_t c1 = item.find(':'), c2 = item.find(':', c1 + 1);
    ScriptParameter p;
    p.name = item.substr(0, c1);
    std::string type = item.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
    p.optional = c2 != std::string::npos && item.substr(c2 + 1) == "opt";
    // The type words must match ValueKindName exactly; an unknown word would leave the kind at its
    // default, Int.
    for (ValueKind kind : {ValueKind::Clip, ValueKind::Int, ValueKind::Float, ValueKind::Bool, ValueKind::String})
      if (type == ValueKindName(kind)) p.kind = kind;
    parameters.push_back(std::move(p));
  }
  return parameters;
}

const std::vector<std::vector<ScriptParameter>>& Signatures() {
  // Parsed once, on first use, in table order, so an index from FindFunction fits both lists.
  // Being static, the parameter lists outlive the FunctionCall objects that refer to them.
  static const std::vector<std::vector<ScriptParameter>> signatures = [] {
    std::vector<std::vector<ScriptParameter>> all;
    for (const ScriptFunction& f : kFunctions) all.push_back(ParseSignature(f.signature));
    return all;
  }();
  return signatures;
}

int FindFunction(const std::string& name) {
  for (size_t i = 0; i < kFunctionCount; ++i)
    if (strcasecmp(kFunctions[i].name, name.c_str()) == 0) return int(i);
  return -1;
}

// The value converted to the parameter's kind, or Void when it does not fit.
ScriptValue Coerce(const ScriptValue& value, ValueKind kind) {
  if (value.Kind() == kind) return value;
  // The one conversion made is int to float; a float is not cut down to an int, so Trim(0, 10.0)
  // is an error.
  if (kind == ValueKind::Float && value.Kind() == ValueKind::Int) return ScriptValue(value.AsFloat());
  return {};
}

}  // namespace

const ScriptValue& FunctionCall::Get(const char* parameter) const {
  // Static because a reference to it is returned. The lookup is case-sensitive, and a name that is
  // not in the signature looks the same as an argument that was not given.
  static const ScriptValue none;
  for (size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].name == parameter) return values[i];
  return none;
}

void FunctionCall::Fail(const std::string& message) const {
  throw ScriptError{LocatedMessage(std::string(name) + ": " + message, where)};
}

bool IsScriptFunction(const std::string& name) { return FindFunction(name) >= 0; }

// Matches in a fixed order: the implied clip first, then positional arguments from the left, then
// named ones, then the search for missing ones. Later steps rely on a Void slot meaning that
// nothing was assigned to it yet.
ScriptValue CallScriptFunction(ScriptEnvironment& env, const std::string& name, std::vector<CallArgument> arguments,
                               const SourceLocation& where) {
  int index = FindFunction(name);
  if (index < 0) throw ScriptError{LocatedMessage("Script: there is no function named '" + name + "'", where)};
  const ScriptFunction& function = kFunctions[index];
  const std::vector<ScriptParameter>& parameters = Signatures()[size_t(index)];
  auto fail = [&](const std::string& message) {
    throw ScriptError{LocatedMessage(std::string(function.name) + ": " + message, where)};
  };

  // These point into `arguments`, which is left unchanged below. Sorting by kind means a
  // positional argument may also follow a named one.
  std::vector<const CallArgument*> positional, named;
  for (const CallArgument& a : arguments) (a.name.empty() ? positional : named).push_back(&a);

  // A function of a clip works on `last` when the call does not start with a clip.
  CallArgument implicitLast;
  if (!parameters.empty() && parameters[0].kind == ValueKind::Clip && !parameters[0].optional &&
      (positional.empty() || !positional[0]->value.IsClip())) {
    ClipPtr last = env.LastClip();
    if (!last) fail("needs a clip, and there is no clip in 'last'");
    // Trim(0, 50) is thus handled as Trim(last, 0, 50). `implicitLast` is declared outside this
    // block because `positional` keeps its address.
    implicitLast.value = last;
    positional.insert(positional.begin(), &implicitLast);
  }
  // Counts the inserted clip as well. The check must come before the values are assigned, as
  // `assign` indexes the slots without testing the range.
  if (positional.size() > parameters.size())
    fail("too many arguments (" + std::to_string(positional.size()) + " given, at most " +
         std::to_string(parameters.size()) + ")");

  std::vector<ScriptValue> values(parameters.size());
  auto assign = [&](size_t i, const ScriptValue& value) {
    ScriptValue coerced = Coerce(value, parameters[i].kind);
    if (coerced.IsVoid())
      fail("argument '" + parameters[i].name + "' must be " + ValueKindName(parameters[i].kind) + ", not " +
           ValueKindName(value.Kind()));
    values[i] = std::move(coerced);
  };
  for (size_t i = 0; i < positional.size(); ++i) assign(i, positional[i]->value);
  for (const CallArgument* a : named) {
    size_t i = 0;
    while (i < parameters.size() && strcasecmp(parameters[i].name.c_str(), a->name.c_str()) != 0) ++i;
    if (i == parameters.size()) fail("there is no argument named '" + a->name + "'");
    // Catches a name repeated in the call as well as one already filled by position: Trim(c, 0,
    // 50, first_frame=5) fails on first_frame.
    if (!values[i].IsVoid()) fail("argument '" + parameters[i].name + "' is given twice");
    assign(i, a->value);
  }
  // Optional slots may stay Void; the implementation then sees Has return false and uses its
  // fallback.
  for (size_t i = 0; i < parameters.size(); ++i)
    if (!parameters[i].optional && values[i].IsVoid()) fail("argument '" + parameters[i].name + "' is missing");

  // Holds references to the environment, the location and the parameters, so it must not outlive
  // this call.
  FunctionCall call(env, where, function.name, parameters, std::move(values));
  return function.impl(call);
}
