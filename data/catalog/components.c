/* The function templates of the method language, one a declaration, each
   followed by the line that describes it to the column builder. The
   catalogue compiler reads the declarations between the two marker lines:
   the template is the name after C_, up to the bracket; the description is
   the comment text up to the at sign. "@ALL or SINGLE" marks a function that
   also has a race-wide form (a field written A:OUTING_...). A template with
   _X_ in it asks for a count that replaces the X (SELECT_3RD_HIGHEST). */

/* Start of Components */
short C_MAX(char *field)
/* Highest value of the field over the counted outings @ALL or SINGLE */
short C_MIN(char *field)
/* Lowest value of the field over the counted outings @ALL or SINGLE */
short C_AVERAGE(char *field)
/* Average of the field over the counted outings @ALL or SINGLE */
short C_SUM(char *field)
/* Sum of the field over the counted outings @ALL or SINGLE */
short C_MEDIAN(char *field)
/* Median of the field over the counted outings @ALL or SINGLE */
short C_USED_PPS(char *field)
/* Number of counted outings that have a value of the field @ALL or SINGLE */
short C_VALUE_OF(char *field)
/* The field of the starter, the race, or the outing MAX or MIN chose; or a number @ */
short C_SELECT_X_HIGHEST(char *field, short n)
/* The n-th highest value of the field over the counted outings @ALL or SINGLE */
short C_SELECT_X_LOWEST(char *field, short n)
/* The n-th lowest value of the field over the counted outings @ALL or SINGLE */
short C_SELECT_X_MOSTRECENT(char *field, short n)
/* The field of the n-th most recent outing that has a value @ */
short C_SELECT_X_MOSTRECENT_BR(char *field, short n)
/* As MOSTRECENT, over outings finished 3 lengths or more clear of the next @ */
short C_SELECT_X_MOSTRECENT_GR(char *field, short n)
/* As MOSTRECENT, over outings in the first three or close to the winner @ */
short C_SELECT_X_MOSTRECENT_AR(char *field, short n)
/* As MOSTRECENT, over outings in the first half of the field or within 6 lengths @ */
short C_SELECT_X_PERCENTILE(char *field, float p)
/* The p-th percentile of the field over the counted outings @ALL or SINGLE */
short C_COMPARE(void)
/* Judges the result of the step before by this step's IF condition @ */
/* End of Components */
