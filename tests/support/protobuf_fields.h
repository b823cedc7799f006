// A field added to a message type of a descriptor, for the tests and fuzz targets that build
// protobuf schemas by hand.
#pragma once

#include <google/protobuf/descriptor.pb.h>

namespace qvtest {

inline google::protobuf::FieldDescriptorProto* add_field(
    google::protobuf::DescriptorProto* m, const char* name, int number,
    google::protobuf::FieldDescriptorProto::Type type,
    google::protobuf::FieldDescriptorProto::Label label = google::protobuf::FieldDescriptorProto::LABEL_OPTIONAL,
    const char* type_name = nullptr) {
  auto* f = m->add_field();
  f->set_name(name);
  f->set_number(number);
  f->set_type(type);
  f->set_label(label);
  if (type_name) f->set_type_name(type_name);
  return f;
}

}  // namespace qvtest
