// SPDX-License-Identifier: MIT
// The compiled part of the Python module quavora: the conversions of
// quavora.h, the description of a file and the events loop, the
// interpreter's lock released while a file is read or converted, so that
// threads of one process convert at once (the loop holds it per event: an
// event costs less than taking the lock back). What a call reports comes back as
// the command line's JSON, which quavora/__init__.py reads: the names of a
// Result are those of --json and info --json by construction.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "convert.h"
#include "fileinfo.h"
#include "json.h"
#include "midievents.h"
#include "midifault.h"
#include "quavora.h"

namespace py = pybind11;

namespace {

// The name a song given as bytes goes by in reports (and in a folder target).
const char bytesname[] = "song.mid";

// A Python argument that is either a path (str or os.PathLike) or bytes
// (anything with the buffer protocol): the path as the system's bytes, or a
// view of the bytes that holds the buffer while a call reads it.
class Input {
 public:
  explicit Input(const py::object& source) {
    if (PyObject_CheckBuffer(source.ptr())) {
      view_.emplace(py::reinterpret_borrow<py::buffer>(source).request());
      if (view_->ndim > 1) throw py::type_error("the bytes of a song must be one-dimensional");
    } else {
      path_ = fspath(source);
    }
  }

  bool inmemory() const { return view_.has_value(); }
  const std::string& path() const { return path_; }
  const void* data() const { return view_->ptr; }
  std::size_t size() const { return static_cast<std::size_t>(view_->size * view_->itemsize); }

  // A path as the system's bytes: str through os.fsencode, so that a name
  // that is no UTF-8 keeps its bytes.
  static std::string fspath(const py::object& path) {
    return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
  }

 private:
  std::string path_;
  std::optional<py::buffer_info> view_;
};

// The module's exception class `name`, defined by quavora/__init__.py.
py::object errorclass(const char* name) { return py::module_::import("quavora").attr(name); }

// Raises DamagedFile (track, offset, reason) or, for a file that is no
// Standard MIDI File, NotMidi (reason), for the error `e` of the events loop.
[[noreturn]] void raise(const midiio::Error& e) {
  const std::string text = e.what();
  // The reason is what follows the place Error names at the front.
  const std::string place = midiio::Error::describe(e.track(), e.offset(), "");
  const std::string reason = text.rfind(place, 0) == 0 ? text.substr(place.size()) : text;
  const bool notmidi = reason.rfind("not a Standard MIDI File", 0) == 0;
  py::object cls = errorclass(notmidi ? "NotMidi" : "DamagedFile");
  py::object err = cls(text);
  err.attr("reason") = reason;
  if (!notmidi) {
    err.attr("track") = e.track() > 0 ? py::object(py::int_(e.track())) : py::object(py::none());
    err.attr("offset") = e.offset() >= 0 ? py::object(py::int_(e.offset())) : py::object(py::none());
  }
  PyErr_SetObject(cls.ptr(), err.ptr());
  throw py::error_already_set();
}

// Raises OSError with the system's text for a file that cannot be read.
[[noreturn]] void raiseos(const std::string& text) {
  PyErr_SetString(PyExc_OSError, text.c_str());
  throw py::error_already_set();
}

quavora::Settings settingsof(int to, bool keeplength, bool repair) {
  quavora::Settings s;
  s.keeplength = keeplength;
  s.repair = repair;
  s.to = to == 0 ? quavora::Direction::toformat0 : to == 1 ? quavora::Direction::toformat1 : quavora::Direction::byformat;
  return s;
}

// The outcome as the command line's --json reports it, and the output's
// bytes (None when the target was not memory or nothing was converted).
py::tuple report(const quavora::Outcome& o, std::int64_t inputbytes) {
  quavora::JsonFacts facts;
  facts.inputbytes = inputbytes;
  if (o.kind == quavora::Outcome::converted && !o.check) {
    if (!o.data.empty()) {
      facts.outputbytes = static_cast<std::int64_t>(o.data.size());
    } else if (!o.output.empty()) {
      std::error_code ec;
      const auto n = std::filesystem::file_size(o.output, ec);
      if (!ec) facts.outputbytes = static_cast<std::int64_t>(n);
    }
  }
  const std::string json = quavora::jsonoutcome(o, facts);
  py::object data = py::none();
  if (o.kind == quavora::Outcome::converted && !o.check && o.output.empty())
    data = py::bytes(reinterpret_cast<const char*>(o.data.data()), o.data.size());
  return py::make_tuple(py::bytes(json), data);
}

py::tuple convertbytes(const py::object& source, const std::string& name, int to, bool keeplength, bool repair) {
  const Input in(source);
  if (!in.inmemory()) throw py::type_error("convert() takes the song's bytes; convert_file() takes a path");
  quavora::Outcome o;
  {
    py::gil_scoped_release free;
    o = quavora::convert(quavora::Source::memory(in.data(), in.size(), name), quavora::Target::inmemory(),
                         settingsof(to, keeplength, repair));
  }
  return report(o, static_cast<std::int64_t>(in.size()));
}

py::tuple convertfile(const py::object& path, const py::object& root, const py::object& output, int to,
                      bool keeplength, bool repair, bool check) {
  const std::string file = Input::fspath(path);
  quavora::Target target = output.is_none()
                               ? quavora::Target::infolder(root.is_none() ? quavora::rootdir(nullptr) : Input::fspath(root))
                               : quavora::Target::tofile(Input::fspath(output));
  if (check) target = quavora::Target::check(std::move(target));
  quavora::Outcome o;
  std::int64_t inputbytes = -1;
  {
    py::gil_scoped_release free;
    o = quavora::convert(quavora::Source::file(file), std::move(target), settingsof(to, keeplength, repair));
    std::error_code ec;
    const auto n = std::filesystem::file_size(file, ec);
    if (!ec) inputbytes = static_cast<std::int64_t>(n);
  }
  return report(o, inputbytes);
}

// info --json of one file or of bytes, as bytes of JSON.
py::bytes info(const py::object& source) {
  const Input in(source);
  std::string json, failed;
  {
    py::gil_scoped_release free;
    try {
      std::unique_ptr<quavora::MemoryInput> memory;
      if (in.inmemory()) memory = std::make_unique<quavora::MemoryInput>(in.data(), in.size());
      const std::string file = in.inmemory() ? bytesname : in.path();
      const std::string path = in.inmemory() ? memory->path() : in.path();
      // A folder, a pipe or a device is named before a reader opens it (a
      // pipe would wait for a writer).
      failed = quavora::notdescribable(path, file);
      if (failed.empty()) {
        quavora::InfoReader r(path.c_str());
        if (!r.getf()) {
          failed = quavora::cannotopen(file.c_str());
        } else {
          const std::string failure = quavora::readinfo(r);
          json = quavora::jsoninfo(file, quavora::Report{r, quavora::judge(r, failure), failure});
        }
      }
    } catch (const std::bad_alloc&) {
      failed = "not enough memory";
    } catch (const std::exception& e) {
      failed = e.what();
    }
  }
  if (!failed.empty()) raiseos(failed);
  return py::bytes(json);
}

// The events loop over a path or bytes, one tuple per event.
class EventIterator {
 public:
  EventIterator(const py::object& source, int track) {
    const Input in(source);
    py::gil_scoped_release free;
    try {
      if (in.inmemory()) memory_ = std::make_unique<quavora::MemoryInput>(in.data(), in.size());
      events_.emplace(in.inmemory() ? memory_->path() : in.path(), track);
    } catch (const midiio::Error& e) {
      py::gil_scoped_acquire held;
      const std::string what = e.what();
      if (what.rfind("cannot open", 0) == 0) raiseos(what);
      if (what.rfind("no track", 0) == 0) throw py::value_error(what);
      raise(e);
    } catch (const std::exception& e) {
      py::gil_scoped_acquire held;
      raiseos(e.what());
    }
  }

  py::tuple next() {
    if (!events_) throw py::stop_iteration();
    try {
      if (!started_) {
        at_ = events_->begin();
        started_ = true;
      } else {
        ++at_;
      }
    } catch (const midiio::Error& e) {
      events_.reset();
      raise(e);
    }
    if (at_ == events_->end()) {
      events_.reset();
      memory_.reset();
      throw py::stop_iteration();
    }
    const midiio::Event& e = *at_;
    std::string data;
    if (e.kind() == midiio::Event::Kind::meta) data += static_cast<char>(e.type());
    if (e.streamed()) {
      unsigned char chunk[4096];
      for (std::size_t n; (n = e.read(chunk, sizeof chunk)) > 0;) data.append(reinterpret_cast<char*>(chunk), n);
    } else if (e.size() > 0) {
      data.append(reinterpret_cast<const char*>(e.data()), e.size());
    }
    return py::make_tuple(e.tick(), e.track(), kinds_[static_cast<std::size_t>(e.kind())], e.status(), py::bytes(data));
  }

 private:
  // The names of the events' kinds, in the order of midiio::Event::Kind.
  py::tuple kinds_ = py::make_tuple("channel", "system", "sysex", "escape", "meta");
  std::unique_ptr<quavora::MemoryInput> memory_;  // the bytes' file, before the events that read it
  std::optional<midiio::Events> events_;
  midiio::Events::iterator at_;
  bool started_ = false;
};

}  // namespace

PYBIND11_MODULE(_quavora, m) {
  m.doc() = "The compiled part of quavora; use the package quavora.";
  m.def("convert", &convertbytes, py::arg("data"), py::arg("name"), py::arg("to"), py::arg("keep_length"),
        py::arg("repair"));
  m.def("convert_file", &convertfile, py::arg("path"), py::arg("root"), py::arg("output"), py::arg("to"),
        py::arg("keep_length"), py::arg("repair"), py::arg("check"));
  m.def("info", &info, py::arg("source"));
  py::class_<EventIterator>(m, "EventIterator")
      .def(py::init<const py::object&, int>(), py::arg("source"), py::arg("track"))
      .def("__iter__", [](EventIterator& it) -> EventIterator& { return it; })
      .def("__next__", &EventIterator::next);
}
