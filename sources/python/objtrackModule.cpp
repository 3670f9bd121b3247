// The Python module objtrack: objtrack::Tracker on the numpy arrays cv2
// gives, with the call shapes of cv2's trackers (init(frame, box), update(frame)
// -> (ok, box)). Frames are shared with numpy, not copied, and the GIL is let
// go while the tracker works.
#include "groundTruthBinding.h"
#include "robustParamsBinding.h"

#include <objtrack/tracker.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

using objtrack::StepRecord;
using objtrack::TrackerParams;

std::string typeNameOf(const py::handle& object) {
  return py::str(py::type::handle_of(object).attr("__name__")).cast<std::string>();
}

// Goes through a Python tuple so that messages show the shape as numpy prints it, such as (480,
// 640, 3).
std::string shapeText(const py::array& array) {
  py::tuple shape(array.ndim());
  for (py::ssize_t axis = 0; axis < array.ndim(); ++axis)
    shape[axis] = array.shape(axis);
  return py::str(shape).cast<std::string>();
}

// A numpy frame seen as a cv::Mat over the same memory; the array is held so
// the memory stays while the Mat is used.
struct Frame {
  // The caller's own array, or the packed copy frameOf made of it; mat points into whichever it is
  // and does not own the memory.
  py::array array;
  cv::Mat mat;
};

// Rows may be padded (a crop of a larger array); pixels and channels must be packed.
bool packedPixels(const py::array& array, py::ssize_t channels) {
  // Strides are in bytes and signed. A crop 640 wide from a BGR image 1920 wide has strides (5760,
  // 3, 1) and passes, as 5760 >= 640 * 3. An image flipped upside down has a negative row stride,
  // and one with its channels reversed has strides[2] == -1; both fail and are copied.
  const py::ssize_t* strides = array.strides();
  return strides[0] >= array.shape(1) * channels && strides[1] == channels &&
         (array.ndim() == 2 || strides[2] == 1);
}

// Checks the object step by step, type, dtype, shape and size, before any memory is looked at, so
// that each refusal names the first thing wrong. The result shares the caller's memory unless the
// pixels are not packed. It works on Python objects and so needs the GIL.
Frame frameOf(const py::handle& object) {
  if (!py::isinstance<py::array>(object))
    throw py::type_error("frame must be a numpy array (as cv2 reads it), not " +
                         typeNameOf(object));
  auto array = py::reinterpret_borrow<py::array>(object);
  // Kind 'u' with one byte per item is uint8 alone: bool has kind 'b' and int8 kind 'i', though
  // both are one byte wide too.
  if (array.dtype().kind() != 'u' || array.itemsize() != 1)
    throw py::value_error("frame must have dtype uint8, not " +
                          py::str(array.dtype()).cast<std::string>());
  // The third axis is read only when there is one. An H x W x 1 array passes as grey; a flat array
  // also gets channels = 1 here, but the test of ndim refuses it.
  const py::ssize_t channels = array.ndim() == 3 ? array.shape(2) : 1;
  if ((array.ndim() != 2 && array.ndim() != 3) || (channels != 1 && channels != 3 && channels != 4))
    throw py::value_error("frame must be H x W (grey), H x W x 3 (BGR) or H x W x 4 (BGRA), "
                          "not of shape " +
                          shapeText(array));
  if (array.size() == 0)
    throw py::value_error("frame is empty (shape " + shapeText(array) + ")");
  // Before any copy: a view of 2^32 rows over a few bytes would be copied whole.
  constexpr py::ssize_t sideLimit = std::numeric_limits<int>::max();
  // cv::Mat counts rows and columns in int, so this also keeps the casts below from cutting a side
  // short.
  if (array.shape(0) > sideLimit || array.shape(1) > sideLimit)
    throw py::value_error("frame must have at most " + std::to_string(sideLimit) +
                          " rows and columns, not of shape " + shapeText(array));
  // The copy replaces array, so the Mat below is built on the copy's memory and the copy lives as
  // long as the Frame.
  if (!packedPixels(array, channels))
    array = py::array::ensure(array, py::array::c_style);
  // The row stride is passed on so that padded rows are stepped over. cv::Mat takes no const
  // pointer, hence the cast; the array may be read-only, so nothing may write through this Mat.
  const cv::Mat mat(static_cast<int>(array.shape(0)), static_cast<int>(array.shape(1)),
                    CV_8UC(static_cast<int>(channels)), const_cast<void*>(array.data()),
                    static_cast<std::size_t>(array.strides(0)));
  return {std::move(array), mat};
}

// Converts one box value through __index__, so that Python and numpy integers are accepted while a
// float such as 10.0 is refused instead of being rounded silently.
int boxValue(const py::handle& value) {
  PyObject* index = PyNumber_Index(value.ptr());
  if (index == nullptr) {
    // The pending Python error is dropped because the exception thrown next sets its own.
    PyErr_Clear();
    throw py::type_error("box values must be integers, not " + typeNameOf(value));
  }
  // index is a new reference, let go right after the conversion so that no path below has to do
  // it.
  const long long number = PyLong_AsLongLong(index);
  Py_DECREF(index);
  // PyLong_AsLongLong returns -1 both for the number -1 and on failure, so the error flag decides.
  // 2**70 fails in the conversion itself; 2**31 fits a long long and is caught by the int limit.
  if ((number == -1 && PyErr_Occurred() != nullptr) || number < std::numeric_limits<int>::min() ||
      number > std::numeric_limits<int>::max()) {
    PyErr_Clear();
    throw py::value_error("box value " + py::repr(value).cast<std::string>() +
                          " does not fit in an int");
  }
  return static_cast<int>(number);
}

// Accepts a list, a tuple or another sequence of four. A str is a sequence as well, so it is ruled
// out by name to get the message about the box and not one about its letters. The braces evaluate
// left to right, so the first bad value is the one reported.
cv::Rect boxOf(const py::handle& object) {
  if (!py::isinstance<py::sequence>(object) || py::isinstance<py::str>(object) ||
      py::len(object) != 4)
    throw py::type_error("box must be a sequence (x, y, width, height), not " +
                         py::repr(object).cast<std::string>());
  const auto values = py::reinterpret_borrow<py::sequence>(object);
  return {boxValue(values[0]), boxValue(values[1]), boxValue(values[2]), boxValue(values[3])};
}

py::tuple tupleOf(const cv::Rect& box) {
  return py::make_tuple(box.x, box.y, box.width, box.height);
}
py::tuple tupleOf(const cv::Point& point) { return py::make_tuple(point.x, point.y); }
// Nested as cv2 gives a rotated rectangle: ((cx, cy), (w, h), angle).
py::tuple tupleOf(const cv::RotatedRect& box) {
  return py::make_tuple(py::make_tuple(box.center.x, box.center.y),
                        py::make_tuple(box.size.width, box.size.height), box.angle);
}

// Tracker(...)'s keywords in their positional order, with the command line's
// defaults: the feature type is hue for the classic tracker and left to the
// robust one (auto) unless given.
const std::array<const char*, 6> keywords{{"tracker", "feature", "vmin", "vmax", "smin", "robust"}};

std::string keywordList() {
  std::string list;
  for (const char* keyword : keywords)
    list += (list.empty() ? "" : ", ") + std::string(keyword);
  return list;
}

// The arguments by keyword, positional ones named; a TypeError for more than
// there are, one given twice, or a keyword Tracker() does not take.
py::dict namedArguments(const py::args& args, const py::kwargs& kwargs) {
  // Must come before the loop over args, which uses the position as an index into keywords.
  if (args.size() > keywords.size())
    throw py::type_error("Tracker() takes at most " + std::to_string(keywords.size()) +
                         " arguments (" + std::to_string(args.size()) + " given)");
  // Tracker('robust', vmin=20) becomes {'tracker': 'robust', 'vmin': 20}, so the readers below
  // need not know how an argument was given.
  py::dict named;
  for (std::size_t i = 0; i < args.size(); ++i)
    named[keywords[i]] = args[i];
  for (const auto& [key, value] : kwargs) {
    const std::string name = py::str(key).cast<std::string>();
    if (std::find_if(keywords.begin(), keywords.end(),
                     [&](const char* keyword) { return name == keyword; }) == keywords.end())
      throw py::type_error("Tracker() got an unexpected keyword argument '" + name +
                           "'; it takes " + keywordList());
    // Python refuses a keyword repeated in a call, so what is caught here is a positional argument
    // named again, as in Tracker('robust', tracker='classic').
    if (named.contains(key))
      throw py::type_error("Tracker() got the argument '" + name + "' twice");
    named[key] = value;
  }
  return named;
}

// "Tracker(vmin=300)", as the caller wrote it.
std::string callText(const char* keyword, const py::handle& value) {
  return std::string("Tracker(") + keyword + "=" + py::repr(value).cast<std::string>() + ")";
}

// Reads one argument as Value, which is int or std::string: any other Value would be tested as a
// str. what is the wording of the expected type for the message.
template <typename Value>
Value argumentOr(const py::dict& named, const char* keyword, const char* what, Value fallback) {
  // None stands for the default, as it does in the signature's feature=None.
  if (!named.contains(keyword) || named[keyword].is_none())
    return fallback;
  // A borrowed handle, valid because named keeps its reference to the object throughout.
  const py::handle value = named[keyword];
  // Python's bool is a subclass of int, so vmin=True would pass as 1 without the second test.
  // Unlike box values, numpy integers are refused here, since they are not Python ints.
  const bool typed = std::is_same_v<Value, int>
                         ? py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value)
                         : py::isinstance<py::str>(value);
  if (!typed)
    throw py::type_error(callText(keyword, value) + ": " + keyword + " takes " + what + ", not " +
                         typeNameOf(value));
  return value.cast<Value>();
}

// "a", "a or b", "a, b or c".
std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i)
    text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
  return text;
}

// Takes the names by value, so the quotes go into a copy and the caller's list stays as it was.
std::vector<std::string> quoted(std::vector<std::string> names) {
  for (std::string& name : names)
    name.insert(0, "'").append("'");
  return names;
}

// tracker='...' for each tracker that takes feature 'auto': those whose own
// default it is.
std::vector<std::string> choosingTrackers() {
  // Asked of the library's tables for each name, so the messages follow them when a tracker is
  // added.
  std::vector<std::string> choosing;
  for (const std::string& name : objtrack::trackerNames()) {
    TrackerParams::Kind kind{};
    if (objtrack::kindNamed(name, kind) &&
        objtrack::defaultFeatureOf(kind) == TrackerParams::Feature::AUTO)
      choosing.push_back("tracker='" + name + "'");
  }
  return choosing;
}

TrackerParams::Kind kindNamed(const py::dict& named) {
  const TrackerParams defaults;
  // The default goes through the same lookup as a given name. The refusal below reads
  // named["tracker"], so it relies on the default's own name being one that the lookup knows.
  const std::string name =
      argumentOr<std::string>(named, "tracker", "a str", objtrack::nameOf(defaults.kind));
  TrackerParams::Kind kind = defaults.kind;
  if (!objtrack::kindNamed(name, kind))
    throw py::value_error(callText("tracker", named["tracker"]) + ": tracker takes " +
                          listed(quoted(objtrack::trackerNames())));
  return kind;
}

// Needs the kind settled first, because the default feature and the right to ask for 'auto' both
// depend on it.
TrackerParams::Feature featureNamed(const py::dict& named, TrackerParams::Kind kind) {
  const TrackerParams::Feature byDefault = objtrack::defaultFeatureOf(kind);
  const std::string name =
      argumentOr<std::string>(named, "feature", "a str", objtrack::nameOf(byDefault));
  TrackerParams::Feature feature = byDefault;
  if (!objtrack::featureNamed(name, feature)) {
    // Only the last name gets the condition, so featureNames() must keep 'auto' at its end. With
    // the robust tracker as the only one that chooses, the list ends in: or (with
    // tracker='robust') 'auto'.
    std::vector<std::string> names = quoted(objtrack::featureNames());
    names.back() = "(with " + listed(choosingTrackers()) + ") " + names.back(); // auto
    throw py::value_error(callText("feature", named["feature"]) + ": feature takes " +
                          listed(names));
  }
  // The name is known but this tracker cannot choose for itself: Tracker(feature='auto') lands
  // here, as the classic tracker's default is hue.
  if (feature == TrackerParams::Feature::AUTO && byDefault != TrackerParams::Feature::AUTO)
    throw py::value_error(callText("feature", named["feature"]) + ": feature 'auto' needs " +
                          listed(choosingTrackers()));
  return feature;
}

int thresholdNamed(const py::dict& named, const char* keyword, int fallback) {
  const int value = argumentOr<int>(named, keyword, "an int", fallback);
  // Both ends are allowed, so thresholdTop itself is a valid value.
  if (value < 0 || value > TrackerParams::thresholdTop)
    throw py::value_error(callText(keyword, named[keyword]) + ": " + keyword + " takes 0 to " +
                          std::to_string(TrackerParams::thresholdTop));
  return value;
}

// robust={name: number}: the robust tracker's tuning, checked by the library.
std::map<std::string, double> tuningNamed(const py::dict& named) {
  // Stays empty when robust is missing or None, which is not an error for either kind of tracker
  // here.
  std::map<std::string, double> tuning;
  if (!named.contains("robust") || named["robust"].is_none())
    return tuning;
  const py::handle given = named["robust"];
  // Returns the exception instead of throwing it, so that the throw stands visibly at each place
  // of use.
  const auto refuse = [&](const std::string& what) {
    return py::type_error(callText("robust", given) +
                          ": robust takes a dict of parameter names and numbers, not " + what);
  };
  if (!py::isinstance<py::dict>(given))
    throw refuse(typeNameOf(given));
  for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(given)) {
    // Whole numbers are welcome and become doubles below; True and False are kept out because they
    // would count as ints.
    const bool number = (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value)) &&
                        !py::isinstance<py::bool_>(value);
    // The message gives the types of the offending pair, so {'a': 'b'} is reported as "str: str".
    if (!py::isinstance<py::str>(key) || !number)
      throw refuse(typeNameOf(key) + ": " + typeNameOf(value));
    tuning[key.cast<std::string>()] = value.cast<double>();
  }
  return tuning;
}

// Ties one library tracker to Python. init and update read the Python arguments while they hold
// the GIL, then let it go and take busy for the work, and build Python results only once the GIL
// is back. That order matters: a thread that waited for busy with the GIL held would stop all
// other Python threads for as long as the work takes.
class PythonTracker {
public:
  // The kind is read before the feature, whose default depends on it, and the tracker is created
  // last, when the arguments checked here have passed.
  PythonTracker(const py::args& args, const py::kwargs& kwargs) {
    const py::dict named = namedArguments(args, kwargs);
    const TrackerParams defaults;
    TrackerParams params;
    params.kind = kindNamed(named);
    params.feature = featureNamed(named, params.kind);
    params.vMin = thresholdNamed(named, "vmin", defaults.vMin);
    params.vMax = thresholdNamed(named, "vmax", defaults.vMax);
    params.sMin = thresholdNamed(named, "smin", defaults.sMin);
    core = objtrack::Tracker::create(params, tuningNamed(named));
  }

  // The parameters as the tracker holds them, which the read-only properties of the Python class
  // show, not the arguments as they were given.
  const TrackerParams& made() const { return core->params(); }

  void init(const py::handle& frameObject, const py::handle& boxObject) {
    // Declared before released, so it is destroyed after the GIL is taken back: dropping the array
    // changes a Python reference count.
    const Frame frame = frameOf(frameObject);
    const cv::Rect box = boxOf(boxObject);
    // Before the lock, so that on the way out busy is freed first and the GIL taken after it. The
    // other way round, this thread could wait for the GIL while its holder waits for busy.
    const py::gil_scoped_release released;
    const std::lock_guard<std::mutex> lock(busy);
    core->init(frame.mat, box);
    // Reached only when the core's init did not throw, so a refused init leaves the last box
    // alone.
    lastBox = box;
  }

  // (found, box): while the target is lost, the box is the last one found.
  py::tuple update(const py::handle& frameObject) {
    const Frame frame = frameOf(frameObject);
    bool found = false;
    cv::Rect box;
    {
      // The block ends the work without the GIL, because the tuple returned below is a Python
      // object and needs it.
      const py::gil_scoped_release released;
      const std::lock_guard<std::mutex> lock(busy);
      found = core->update(frame.mat, lastBox);
      // Copied under the lock, since another thread's call may change lastBox as soon as busy is
      // free.
      box = lastBox;
    }
    return py::make_tuple(found, tupleOf(box));
  }

  // Returns a copy, so a record kept in Python does not change with later updates. It waits for
  // busy with the GIL held; init and update free busy before they ask for the GIL, so they do not
  // wait on this thread in turn.
  StepRecord lastStep() const {
    const std::lock_guard<std::mutex> lock(busy);
    return core->lastStep();
  }

private:
  cv::Ptr<objtrack::Tracker> core;
  cv::Rect lastBox;
  // One call at a time: calls from several threads would otherwise meet in the tracker.
  mutable std::mutex busy;
};

// OpenCV's errors as Python's: the message alone, without OpenCV's file and line.
void translateOpenCvError(std::exception_ptr raised) {
  // An exception that is not cv::Exception leaves this function, and pybind11 then hands it to the
  // next translator.
  try {
    if (raised)
      std::rethrow_exception(raised);
  } catch (const cv::Exception& error) {
    // "objtrack::Tracker::init: ..." reads "Tracker.init: ..." in Python.
    std::string message = error.err;
    const std::string cppName = "objtrack::Tracker::";
    if (message.rfind(cppName, 0) == 0)
      message = "Tracker." + message.substr(cppName.size());
    // Must follow the change of prefix above, as it matches the message already shortened to
    // "Tracker.".
    const std::string lastStep = "Tracker.lastStep:";
    if (message.rfind(lastStep, 0) == 0)
      message = "Tracker.last_step:" + message.substr(lastStep.size());
    // A parameter is named as robust={...} names it.
    const std::string paramsName = "RobustParams::";
    // Searches again from the place of the erasure, where the rest of the text has moved up, so
    // "RobustParams::a above RobustParams::b" becomes "a above b".
    for (std::size_t at = message.find(paramsName); at != std::string::npos;
         at = message.find(paramsName, at))
      message.erase(at, paramsName.size());
    // StsError, OpenCV's code for an unspecified error, becomes RuntimeError, which last_step
    // documents for a call that comes too early; other codes become ValueError, as for a bad
    // argument.
    PyErr_SetString(error.code == cv::Error::StsError ? PyExc_RuntimeError : PyExc_ValueError,
                    message.c_str());
  }
}

// Uses Python's own repr of the tuples and the float, so that the numbers read as they do when the
// properties are printed one by one.
std::string reprOf(const StepRecord& record) {
  const auto text = [](const py::tuple& values) { return py::repr(values).cast<std::string>(); };
  return "StepRecord(measured=" + text(tupleOf(record.measured)) +
         ", predicted=" + text(tupleOf(record.predicted)) +
         ", corrected=" + text(tupleOf(record.corrected)) +
         ", window=" + text(tupleOf(record.window)) + ", box=" + text(tupleOf(record.box)) +
         ", lost=" + (record.lost ? "True" : "False") +
         ", confidence=" + py::repr(py::float_(record.confidence)).cast<std::string>() + ")";
}

} // namespace

// The package objtrack (objtrack/__init__.py) holds it as objtrack._objtrack,
// beside the Python sources of objtrack.batch.
PYBIND11_MODULE(_objtrack, module) {
  module.doc() = "objtrack: follows one coloured object in a video, with the calls of cv2's "
                 "trackers (objtrack.Tracker() in place of cv2.TrackerCSRT_create())";
  // Registered for the whole module, so calls through either class and through the functions get
  // the same errors.
  py::register_exception_translator(translateOpenCvError);
  objtrack::bindGroundTruth(module);
  objtrack::bindRobustParams(module);

  // No constructor is bound, so Python code gets a StepRecord only from the tracker, and its
  // properties cannot be assigned.
  py::class_<StepRecord>(
      module, "StepRecord",
      "What one update found: centres as (x, y), the search window as "
      "(x, y, width, height), the oriented box as ((cx, cy), (w, h), angle), lost, and "
      "the confidence from 0 to 1")
      .def_property_readonly("measured", [](const StepRecord& r) { return tupleOf(r.measured); })
      .def_property_readonly("predicted", [](const StepRecord& r) { return tupleOf(r.predicted); })
      .def_property_readonly("corrected", [](const StepRecord& r) { return tupleOf(r.corrected); })
      .def_property_readonly("window", [](const StepRecord& r) { return tupleOf(r.window); })
      .def_property_readonly("box", [](const StepRecord& r) { return tupleOf(r.box); })
      .def_readonly("lost", &StepRecord::lost)
      .def_readonly("confidence", &StepRecord::confidence)
      .def("__repr__", &reprOf);

  module.attr("__version__") = OBJTRACK_VERSION;
  module.def(
      "robust_param_defaults",
      [] {
        // A new dict at each call, so a caller may change it and pass it on as robust= without
        // touching the defaults.
        py::dict defaults;
        for (const auto& [name, value] : objtrack::robustParamDefaults())
          defaults[py::str(name)] = value;
        return defaults;
      },
      "The robust tracker's parameters by name, with their defaults: the keys that "
      "Tracker(robust=...) takes.");
  // The names as the tables give them; kept for the module's life, as Python keeps the text.
  static const std::string trackerDoc =
      "Tracker(tracker='classic', feature=None, vmin=10, vmax=256, smin=0, robust=None)\n"
      "tracker: " +
      listed(quoted(objtrack::trackerNames())) +
      "; feature: " + listed(quoted(objtrack::featureNames())) + " (" + listed(choosingTrackers()) +
      " only); None is hue for the classic tracker and auto for the robust one, as on the "
      "command line; a pixel counts when V lies between vmin and vmax and S >= smin, each 0 to "
      "256; robust: the robust tracker's tuning, a dict of the names of "
      "objtrack.robust_param_defaults() and numbers";
  // The constructor takes raw args and kwargs, so pybind11 checks no names or types for it;
  // namedArguments and the readers after it do, with messages of their own.
  py::class_<PythonTracker>(module, "Tracker", trackerDoc.c_str())
      .def(py::init<const py::args&, const py::kwargs&>())
      .def_property_readonly(
          "tracker",
          [](const PythonTracker& tracker) { return objtrack::nameOf(tracker.made().kind); })
      .def_property_readonly(
          "feature",
          [](const PythonTracker& tracker) { return objtrack::nameOf(tracker.made().feature); })
      .def_property_readonly("vmin",
                             [](const PythonTracker& tracker) { return tracker.made().vMin; })
      .def_property_readonly("vmax",
                             [](const PythonTracker& tracker) { return tracker.made().vMax; })
      .def_property_readonly("smin",
                             [](const PythonTracker& tracker) { return tracker.made().sMin; })
      .def("init", &PythonTracker::init, py::arg("frame"), py::arg("box"),
           "Starts on the object inside box (x, y, width, height) of frame, a uint8 numpy array "
           "H x W x 3 (BGR), H x W (grey) or H x W x 4 (BGRA)")
      .def("update", &PythonTracker::update, py::arg("frame"),
           "Tracks into frame: (True, box) when found, (False, the last box found) when lost")
      .def("last_step", &PythonTracker::lastStep,
           "The StepRecord of the last update since init; RuntimeError before it");
}
