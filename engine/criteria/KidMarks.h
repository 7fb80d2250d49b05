// Which kid of a node's split each row went to, as one byte per observation
// of the data, shared by every column of the node: a row is in the left kid
// when its byte equals `left`, in the right kid when it equals `right`, and in
// neither otherwise.
#pragma once

namespace zezirodatree {

struct KidMarks {
    const unsigned char* side;
    unsigned char left;
    unsigned char right;
};

} // namespace zezirodatree
