# Reference values for the Cox model with covariates computed by formula (;TVC=) of SURVIVAL
# (tests/engine/duration/survival_more_test.cpp, tests/scripts/survival_records.tbk and
# survival_cox.tbk): the
# survival package's heart data (jasa1 in start-stop form), coxph with Breslow ties and the
# covariates computed here.
# Run from this folder: Rscript make_tvc_oracle.R
suppressMessages(library(survival))
h <- heart[, c("start", "stop", "event", "age", "year", "surgery", "transplant", "id")]
h$transplant <- as.numeric(as.character(h$transplant))
# nrec: the number of a person's records (the step-hazard form's record count).
h$nrec <- ave(h$id, h$id, FUN = length)
write.csv(h, "heart.csv", quote = FALSE)
out <- file("tvc_reference.txt", "w")
writeLines(sprintf("# made by tests/oracle/duration/make_tvc_oracle.R with %s (survival %s)",
                   R.version.string, packageVersion("survival")), out)
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
fit_put <- function(key, f) {
  put(paste0(key, ".b"), coef(f))
  put(paste0(key, ".se"), sqrt(diag(vcov(f))))
  put(paste0(key, ".logl"), f$loglik[2])
}
# ;TVC=age*transplant;TVC=0:[year>3]age
h$tvc1 <- h$age * h$transplant
h$tvc2 <- ifelse(h$year > 3, h$age, 0)
f <- coxph(Surv(start, stop, event) ~ age + surgery + tvc1 + tvc2, data = h, ties = "breslow")
fit_put("heart", f)
# ;TVC=2:[year>3&surgery=0+transplant=1]year*-2;TVC=LOG(age+60);TVC=id*2^0.5
h$c1 <- ifelse((h$year > 3 & h$surgery == 0) | h$transplant == 1, -2 * h$year, 2)
h$c2 <- log(h$age + 60)
h$c3 <- (h$id * 2)^0.5
f <- coxph(Surv(start, stop, event) ~ surgery + c1 + c2 + c3, data = h, ties = "breslow")
fit_put("forms", f)
# On the lung data (tests/scripts/survival_cox.tbk): ;TVC=age*time.
d <- read.csv("lung_plain.csv")
fit_put("lung", coxph(Surv(time, died) ~ age + I(age * time), data = d, ties = "breslow"))
close(out)
