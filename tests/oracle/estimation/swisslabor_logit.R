# Reference values for the optimiser tests: the SwissLabor data of the AER package and the
# logit fit of participation by R's glm (binomial, logit link), with its covariance.
# Regenerate with:  Rscript swisslabor_logit.R   (needs r-cran-aer)
# Writes swisslabor.csv (participation as 0/1) and swisslabor_logit_reference.txt.
suppressPackageStartupMessages(library(AER))
data("SwissLabor", package = "AER")
d <- data.frame(participation = as.integer(SwissLabor$participation == "yes"),
                income = SwissLabor$income, age = SwissLabor$age,
                education = SwissLabor$education, youngkids = SwissLabor$youngkids,
                oldkids = SwissLabor$oldkids,
                foreign = as.integer(SwissLabor$foreign == "yes"))
write.csv(d, "swisslabor.csv", row.names = FALSE)
fit <- glm(participation ~ income + age + I(age^2) + education + youngkids + oldkids + foreign,
           family = binomial(link = "logit"), data = d, control = glm.control(epsilon = 1e-14, maxit = 100))
b <- coef(fit)
V <- vcov(fit)
out <- file("swisslabor_logit_reference.txt", "w")
writeLines(c(
  paste("# R", paste(R.version$major, R.version$minor, sep = "."), "AER",
        as.character(packageVersion("AER")), "glm(binomial) logit, epsilon 1e-14"),
  paste("# data: swisslabor.csv md5", tools::md5sum("swisslabor.csv")),
  "# model: participation ~ one income age age^2 education youngkids oldkids foreign",
  paste("# written", format(Sys.time(), "%Y-%m-%d")),
  paste("loglik", sprintf("%.15e", as.numeric(logLik(fit)))),
  paste("coef", paste(sprintf("%.15e", b), collapse = " "))), out)
for (i in seq_len(nrow(V))) writeLines(paste("vcov", paste(sprintf("%.15e", V[i, ]), collapse = " ")), out)
close(out)
