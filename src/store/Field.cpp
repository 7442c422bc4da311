/*
 * Words a field for messages: its quoted name, or "number 3".
 */
#include "store/Field.h"

#include "store/StatementText.h"

namespace tallyfold::store {

std::string Field::Describe() const { return ByName() ? Quote(name_) : "number " + std::to_string(position_); }

}  // namespace tallyfold::store
